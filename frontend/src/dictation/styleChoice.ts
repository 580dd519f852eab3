// Which style, if any, rewrites a finished dictation, and what its rewrite reported.
import type { AuthState } from '../bridge/types';
import type { TransformResult } from '../session/records';
import type { ReplyContext } from './replyContext';
import type { TransformInfo } from './transformInfo';

/**
 * The style chosen in the tray; without one, the default style when the user copied a reply
 * context and asked for such replies to be rewritten automatically; otherwise none.
 */
export function chooseStyleId(
  state: Pick<AuthState, 'selected_style_id' | 'styles'>,
  context: ReplyContext | null,
  autoTransformOnContext: boolean,
): string | null {
  if (state.selected_style_id) return state.selected_style_id;
  if (!context?.text || !autoTransformOnContext) return null;
  return state.styles.find((style) => style.isDefault)?.id ?? null;
}

/** What the overlay shows of a rewrite; a rewrite that fell back to the raw text names no model. */
export function transformInfoOf(result: TransformResult, ragEnabled: boolean): TransformInfo {
  const info: TransformInfo = { ragEnabled };
  if (result.provider !== undefined) info.provider = result.provider;
  if (result.model !== undefined) info.model = result.model;
  if (result.ragUsed !== undefined) info.ragUsed = result.ragUsed;
  return info;
}
