// The retrieval-context block against the real stand-in backend: what the user sees for
// each configuration, and exactly which requests the dialog sends.
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppSettings } from '../../settings/settingsStore';
import { HEAVY_TEST_MS } from '../../test/deadlines';
import { installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { StandInBackend } from '../../test/standInBackend';

const STORAGE_KEY = 'quillmarch-settings-v2';
const HANDBOOK = 'fileSearchStores/team-handbook-7f3a';
const REPLIES = 'fileSearchStores/customer-replies-91bc';

let backend: StandInBackend;
let SettingsDialog: ComponentType<{ isOpen: boolean; onClose: () => void }>;
let WEB_APP_URL: string;
let bridge: FakeBridge;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeAll(async () => {
  backend = await StandInBackend.start();
  // The dialog uses the page's one session service, which reads BACKEND_URL when it loads.
  vi.stubGlobal('__BACKEND_URL__', backend.url);
  vi.resetModules();
  ({ SettingsDialog } = await import('./SettingsDialog'));
  ({ WEB_APP_URL } = await import('../branding'));
});

afterAll(async () => {
  vi.unstubAllGlobals();
  await backend.stop();
});

beforeEach(async () => {
  await backend.reset();
  const { access_token, refresh_token } = await backend.issueTokens();
  localStorage.clear();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge = installFakeBridge({
    get_auth_state_cmd: () => ({ user: null, access_token, refresh_token, styles: [], selected_style_id: null }),
    is_autostart_enabled_cmd: () => false,
  });
});

afterEach(() => {
  cleanup();
  bridge.uninstall();
  consoleError.mockRestore();
});

function storeSettings(patch: Partial<AppSettings>) {
  localStorage.setItem(STORAGE_KEY, JSON.stringify(patch));
}

async function apiRequests(): Promise<string[]> {
  return (await backend.requests()).map((request) => `${request.method} ${request.path}`);
}

function renderDialog() {
  const onClose = vi.fn();
  render(<SettingsDialog isOpen onClose={onClose} />);
  return { onClose, user: userEvent.setup() };
}

const storeList = () => screen.getByLabelText('Active Store for RAG') as HTMLSelectElement;
const optionTexts = (select: HTMLSelectElement) => [...select.options].map((option) => option.textContent);

describe('knowledge stores', () => {
  it('lists the stores when the box is ticked and switches the active one on the backend at once', async () => {
    const { user } = renderDialog();
    await waitFor(async () => expect(await apiRequests()).toEqual(['GET /settings/rag-config']));

    await user.click(screen.getByLabelText('Enable RAG Context (Context-Aware Transformations)'));

    await waitFor(() => expect(optionTexts(storeList())).toEqual(['Team handbook (12 docs)', 'Customer replies (4 docs)']));
    expect(screen.getByText('Gemini File Search')).toBeTruthy();
    expect(storeList().value).toBe(HANDBOOK);
    expect(screen.getByText('Transcriptions will search this store for context.').className).toBe(
      'setting-hint success',
    );
    expect(screen.queryByRole('link', { name: 'Manage Stores in Web App' })).toBeNull();

    await user.selectOptions(storeList(), REPLIES);

    await waitFor(() => expect(storeList().value).toBe(REPLIES));
    // The fresh configuration brings a fresh store list.
    await waitFor(async () =>
      expect(await apiRequests()).toEqual([
        'GET /settings/rag-config',
        'GET /documents-debug/gemini/stores',
        'POST /documents-debug/gemini/stores/customer-replies-91bc/set-default',
        'GET /settings/rag-config',
        'GET /documents-debug/gemini/stores',
      ]),
    );
    // "Cancel" does not undo a switch made on the backend.
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    const fixtures = await backend.control<{ ragConfig: { geminiFileSearchStoreName: string } }>('GET', '/fixtures');
    expect(fixtures.ragConfig.geminiFileSearchStoreName).toBe(REPLIES);
  });

  it('reads the store list again after a switch, so it shows what the backend has now', async () => {
    storeSettings({ useRag: true });
    const { user } = renderDialog();
    await waitFor(() => expect(storeList().disabled).toBe(false));
    const fixtures = await backend.control<{ geminiStores: unknown[] }>('GET', '/fixtures');
    await backend.control('PUT', '/fixtures', {
      geminiStores: [...fixtures.geminiStores, { name: 'fileSearchStores/new-notes', displayName: 'New notes', activeDocuments: 1 }],
    });

    await user.selectOptions(storeList(), REPLIES);

    await waitFor(() =>
      expect(optionTexts(storeList())).toEqual(['Team handbook (12 docs)', 'Customer replies (4 docs)', 'New notes (1 docs)']),
    );
    expect(storeList().value).toBe(REPLIES);
  });

  it('sends nothing when the active store is chosen again', async () => {
    storeSettings({ useRag: true });
    const { user } = renderDialog();
    await waitFor(() => expect(storeList().disabled).toBe(false));
    await user.selectOptions(storeList(), REPLIES);
    await waitFor(() => expect(storeList().value).toBe(REPLIES));
    // The switch reads the configuration and the store list again: once both have gone out,
    // nothing of the switch is still on its way.
    await waitFor(async () =>
      expect((await apiRequests()).slice(2)).toEqual([
        'POST /documents-debug/gemini/stores/customer-replies-91bc/set-default',
        'GET /settings/rag-config',
        'GET /documents-debug/gemini/stores',
      ]),
    );
    await waitFor(() => expect(storeList().disabled).toBe(false));
    const before = (await apiRequests()).length;

    await user.selectOptions(storeList(), REPLIES);

    expect(await apiRequests()).toHaveLength(before);
  });

  it('names a store without a display name by its id, and offers the web app while none is active', async () => {
    await backend.control('PUT', '/fixtures', {
      geminiStores: [{ name: 'fileSearchStores/abc123', displayName: '', activeDocuments: 3 }],
      ragConfig: { ragEmbeddingProvider: 'gemini', isGeminiFileSearch: true, hasGeminiStore: false, ragStatus: 'ready' },
    });
    storeSettings({ useRag: true });
    renderDialog();

    await waitFor(() => expect(optionTexts(storeList())).toEqual(['Select a store...', 'abc123 (3 docs)']));
    expect(screen.getByText('No store selected. Pick one above, or create stores in the web app.').className).toBe(
      'setting-hint warning',
    );
    const link = screen.getByRole('link', { name: 'Manage Stores in Web App' });
    expect(link.getAttribute('href')).toBe(`${WEB_APP_URL}/documents`);
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('shows "No stores found" with the list disabled when the backend has none', async () => {
    await backend.control('PUT', '/fixtures', { geminiStores: [] });
    storeSettings({ useRag: true });
    renderDialog();
    await waitFor(() => expect(optionTexts(storeList())).toEqual(['No stores found']));
    expect(storeList().disabled).toBe(true);
  });

  it('says so when the backend refuses a switch, and shows the previous store again', async () => {
    await backend.fault({
      method: 'POST',
      path: '/documents-debug/gemini/stores/customer-replies-91bc/set-default',
      status: 200,
      body: { success: false },
    });
    storeSettings({ useRag: true });
    const { user } = renderDialog();
    await waitFor(() => expect(storeList().disabled).toBe(false));

    await user.selectOptions(storeList(), REPLIES);

    expect((await screen.findByRole('alert')).textContent).toBe('Failed to switch store. Please try again.');
    expect(storeList().value).toBe(HANDBOOK);
  });
}, HEAVY_TEST_MS);

describe('projects', () => {
  beforeEach(async () => {
    await backend.control('PUT', '/fixtures', {
      ragConfig: { ragEmbeddingProvider: 'openai', isGeminiFileSearch: false, hasGeminiStore: false, ragStatus: 'ready' },
    });
  });

  it('offers the projects and saves the chosen one with the settings', async () => {
    storeSettings({ useRag: true });
    const { user, onClose } = renderDialog();
    const projects = await screen.findByLabelText('Project for Context');
    await waitFor(() =>
      expect(optionTexts(projects as HTMLSelectElement)).toEqual(['Select a project', 'Website relaunch', 'Support inbox']),
    );
    expect(screen.getByText('OpenAI Embeddings')).toBeTruthy();
    expect(screen.getByText('Select a project to use its documents as context')).toBeTruthy();

    await user.selectOptions(projects, 'Support inbox');
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    expect(onClose).toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY) ?? 'null')).toMatchObject({
      useRag: true,
      projectId: 'project-support',
    });
    expect(await apiRequests()).toEqual(['GET /settings/rag-config', 'GET /projects']);
  });

  it('tells the user to create projects when there are none, under local embeddings', async () => {
    await backend.control('PUT', '/fixtures', {
      projects: [],
      ragConfig: { ragEmbeddingProvider: 'local', isGeminiFileSearch: false, hasGeminiStore: false, ragStatus: 'ready' },
    });
    storeSettings({ useRag: true });
    renderDialog();
    expect(await screen.findByText('No projects found. Create projects in the web app first.')).toBeTruthy();
    expect(screen.getByText('Local Embeddings')).toBeTruthy();
    expect(screen.getByLabelText('Project for Context')).toHaveProperty('disabled', true);
  });
}, HEAVY_TEST_MS);

describe('replies of the wrong shape', () => {
  it.each([
    {
      name: 'a project named by an object',
      config: { ragEmbeddingProvider: 'openai', isGeminiFileSearch: false, hasGeminiStore: false, ragStatus: 'ready' },
      fault: { method: 'GET', path: '/projects', status: 200, body: [{ id: 'p-1', name: { first: 'x' } }, { id: 'p-2', name: 'Kept' }] },
      label: 'Project for Context',
      options: ['Select a project', 'Kept'],
    },
    {
      name: 'a store named by a number',
      config: { ragEmbeddingProvider: 'gemini', isGeminiFileSearch: true, hasGeminiStore: false, ragStatus: 'ready' },
      fault: {
        method: 'GET',
        path: '/documents-debug/gemini/stores',
        status: 200,
        body: { stores: [{ name: 42, activeDocuments: 1 }, { name: 'fileSearchStores/kept', activeDocuments: 2 }] },
      },
      label: 'Active Store for RAG',
      options: ['Select a store...', 'kept (2 docs)'],
    },
  ])('$name: the good entries are offered and the dialog still closes', async ({ config, fault, label, options }) => {
    await backend.control('PUT', '/fixtures', { ragConfig: config });
    await backend.fault(fault);
    storeSettings({ useRag: true });
    const { user, onClose } = renderDialog();
    const list = (await screen.findByLabelText(label)) as HTMLSelectElement;
    await waitFor(() => expect(optionTexts(list)).toEqual(options));

    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
  });

  it('a configuration without its mode is no configuration', async () => {
    await backend.fault({ method: 'GET', path: '/settings/rag-config', status: 200, body: { isGeminiFileSearch: 'yes' } });
    storeSettings({ useRag: true });
    renderDialog();
    expect(await screen.findByText('Could not load RAG configuration. Please check your connection.')).toBeTruthy();
  });
});

describe('without a configuration', () => {
  it('offers a retry that loads the configuration once the backend answers', async () => {
    await backend.fault({ method: 'GET', path: '/settings/rag-config', status: 500, times: 1 });
    storeSettings({ useRag: true });
    const { user } = renderDialog();
    expect(await screen.findByText('Could not load RAG configuration. Please check your connection.')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Retry' }));

    expect(await screen.findByText('Gemini File Search')).toBeTruthy();
  });
}, HEAVY_TEST_MS);
