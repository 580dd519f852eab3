// The page's one logger. Only errors are written (to the web view's console, which the
// native side copies to standard output); the other levels are kept in the code as
// documentation of what happens and write nothing.
type LogMethod = (message: string, ...values: unknown[]) => void;

const silent: LogMethod = () => {};

export const logger: Readonly<Record<'log' | 'error' | 'warn' | 'info' | 'debug', LogMethod>> = {
  log: silent,
  warn: silent,
  info: silent,
  debug: silent,
  error: (message, ...values) => {
    try {
      console.error(message, ...values);
    } catch {
      // A console that cannot take the values must never break the caller.
    }
  },
};
