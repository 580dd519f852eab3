// Where the overlay goes: window "main" at overlay size, centred on the monitor that holds the
// mouse cursor (the user is looking there), and whether a screen point falls on it.
import { nativeCommands } from '../bridge/commands';
import { mainWindow, type Monitor, type PhysicalPosition } from '../bridge/platform';
import type { ScreenPoint } from '../bridge/types';
import { logger } from '../platform/logger';
import { OVERLAY_SIZE } from '../platform/windowSizes';

function holds(monitor: Monitor, [x, y]: ScreenPoint): boolean {
  const { position, size } = monitor;
  return x >= position.x && x < position.x + size.width && y >= position.y && y < position.y + size.height;
}

/**
 * The overlay's top-left corner in physical pixels: centred on the whole monitor holding the
 * cursor (its left and top edges count as inside), or on the first monitor when none does.
 * Halves round upward.
 */
export function overlayPosition(monitors: readonly Monitor[], cursor: ScreenPoint | null): PhysicalPosition {
  if (monitors.length === 0) throw new Error('No monitors available');
  const target = (cursor && monitors.find((monitor) => holds(monitor, cursor))) || monitors[0];
  const scale = target.scaleFactor || 1;
  const centreX = target.position.x + target.size.width / 2;
  const centreY = target.position.y + target.size.height / 2;
  return {
    x: Math.round(centreX - (OVERLAY_SIZE.width * scale) / 2),
    y: Math.round(centreY - (OVERLAY_SIZE.height * scale) / 2),
  };
}

/** Sizes, places, shows and focuses the overlay; a placement that fails centres it instead. */
export async function placeOverlay(): Promise<void> {
  try {
    const cursor = await nativeCommands.getCursorPosition();
    await mainWindow.setSize(OVERLAY_SIZE.width, OVERLAY_SIZE.height);
    const { x, y } = overlayPosition(await mainWindow.availableMonitors(), cursor);
    await mainWindow.setPosition(x, y);
  } catch (error) {
    logger.error('[Frontend] Position error, falling back to center:', error);
    try {
      await mainWindow.center();
    } catch (centreError) {
      logger.error('[Frontend] center() also failed:', centreError);
    }
  }
  try {
    await mainWindow.show();
    await mainWindow.setFocus();
  } catch (error) {
    logger.error('[Frontend] Window show/focus error:', error);
  }
}

/** True when the point lies on one of the window's pixels; a window that cannot be read holds nothing. */
export async function isClickInsideOverlay([x, y]: ScreenPoint): Promise<boolean> {
  try {
    const [position, size] = await Promise.all([mainWindow.outerPosition(), mainWindow.outerSize()]);
    return x >= position.x && x < position.x + size.width && y >= position.y && y < position.y + size.height;
  } catch {
    return false;
  }
}
