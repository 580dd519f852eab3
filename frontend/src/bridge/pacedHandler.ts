// A native event that may come faster than anything the page does with it is worth: the page
// needs only its latest value, at a pace of its own.

export interface PacedHandler<T> {
  /** A new value: handed on at once when the last one went out an interval ago, else later. */
  push(value: T): void;
  /** Drops a value still waiting and its timer. */
  cancel(): void;
}

/**
 * Hands `handler` at most one value per `intervalMs`: the first value at once, and of the values
 * that come within an interval after that, the latest one when the interval is over. The last
 * value pushed is always handed on.
 */
export function pacedHandler<T>(intervalMs: number, handler: (value: T) => void): PacedHandler<T> {
  let handedAt = Number.NEGATIVE_INFINITY;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let latest: T;
  const handOn = () => {
    timer = undefined;
    handedAt = Date.now();
    handler(latest);
  };
  return {
    push(value) {
      latest = value;
      if (timer !== undefined) return;
      const now = Date.now();
      // A clock set back counts as a whole interval gone.
      if (now >= handedAt + intervalMs || now < handedAt) handOn();
      else timer = setTimeout(handOn, handedAt + intervalMs - now);
    },
    cancel() {
      clearTimeout(timer);
      timer = undefined;
    },
  };
}
