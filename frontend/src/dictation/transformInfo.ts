// What the last style rewrite reported, for the overlay's labels.

export interface TransformInfo {
  provider?: string;
  model?: string;
  /** Whether retrieval context was asked for (the setting at the time of the rewrite). */
  ragEnabled: boolean;
  ragUsed?: boolean;
}
