/** One 1920 × 1080 monitor at scale 1 with a 40-pixel panel at the bottom, as the window plugin reports it. */
export const MONITOR = {
  name: 'screen',
  scaleFactor: 1,
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
};
