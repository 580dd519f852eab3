import type { FakeBridge } from './fakeBridge';

/** The window operations the page asked for, in order, as "name" or "set_size WxH". */
export function windowOperations(bridge: FakeBridge): string[] {
  return bridge.calls
    .filter((call) => call.cmd.startsWith('plugin:window|'))
    .map((call) => {
      const name = call.cmd.slice('plugin:window|'.length);
      const value = call.args.value as { Logical?: { width: number; height: number } } | undefined;
      return value?.Logical ? `${name} ${value.Logical.width}x${value.Logical.height}` : name;
    });
}
