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
  let lastHandedAt = Number.NEGATIVE_INFINITY;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let waiting: { value: T } | null = null;

  const handOn = (value: T) => {
    lastHandedAt = Date.now();
    handler(value);
  };

  return {
    push(value) {
      if (timer !== null) {
        waiting = { value };
        return;
      }
      const sinceLast = Date.now() - lastHandedAt;
      // A clock set back counts as a full interval gone.
      if (sinceLast >= intervalMs || sinceLast < 0) {
        handOn(value);
        return;
      }
      waiting = { value };
      timer = setTimeout(() => {
        timer = null;
        const next = waiting;
        waiting = null;
        if (next) handOn(next.value);
      }, intervalMs - sinceLast);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      waiting = null;
    },
  };
}
