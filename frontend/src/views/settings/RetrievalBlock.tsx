// The retrieval-context block under "Enable RAG Context": the knowledge store when the
// backend searches stores, the project otherwise, or the loading and error lines.
import { CircleAlert, CircleCheck, Cloud, Database, ExternalLink, RefreshCw } from 'lucide-react';
import { WEB_APP_URL } from '../branding';
import { RefreshButton } from './controls';
import { storeLabel } from './settingsOptions';
import type { SettingsDialogModel } from './useSettingsDialog';

export function RetrievalBlock({ model }: { model: SettingsDialogModel }) {
  const { ragConfig, loadingRagConfig } = model;

  if (loadingRagConfig) {
    return (
      <div className="rag-config-loading" role="status">
        <RefreshCw className="w-4 h-4 spin" aria-hidden="true" />
        Loading RAG configuration...
      </div>
    );
  }
  if (!ragConfig) {
    return (
      <div className="rag-error">
        <CircleAlert className="w-4 h-4" aria-hidden="true" />
        <p className="setting-hint error">Could not load RAG configuration. Please check your connection.</p>
        <button
          type="button"
          className="rag-retry-btn"
          title="Retry loading RAG config"
          onClick={() => void model.loadRagConfig()}
        >
          Retry
        </button>
      </div>
    );
  }
  return ragConfig.isGeminiFileSearch ? <StoreChoice model={model} /> : <ProjectChoice model={model} />;
}

function StoreChoice({ model }: { model: SettingsDialogModel }) {
  const { ragConfig, geminiStores, loadingStores, switchingStore, storeError } = model;
  const hasStore = ragConfig?.hasGeminiStore === true;
  const activeStore = ragConfig?.geminiFileSearchStoreName ?? '';
  const busy = loadingStores || switchingStore;

  let hint = { text: 'No store selected. Pick one above, or create stores in the web app.', kind: 'warning' };
  if (storeError) hint = { text: storeError, kind: 'error' };
  else if (hasStore) hint = { text: 'Transcriptions will search this store for context.', kind: 'success' };

  return (
    <div className="rag-gemini-mode">
      <div className="rag-mode-header">
        <Cloud className="w-4 h-4" aria-hidden="true" />
        <span className="rag-mode-label">Gemini File Search</span>
        {hasStore ? (
          <CircleCheck className="w-4 h-4" aria-label="Store selected" />
        ) : (
          <CircleAlert className="w-4 h-4" aria-label="No store selected" />
        )}
      </div>
      <label htmlFor="settings-store">Active Store for RAG</label>
      <div className="select-row">
        <select
          id="settings-store"
          value={activeStore}
          disabled={busy || geminiStores.length === 0}
          onChange={(event) => void model.changeDefaultStore(event.target.value)}
        >
          {loadingStores && <option value="">Loading stores...</option>}
          {!loadingStores && geminiStores.length === 0 && <option value="">No stores found</option>}
          {!loadingStores && geminiStores.length > 0 && !activeStore && <option value="">Select a store...</option>}
          {geminiStores.map((store) => (
            <option key={store.name} value={store.name}>
              {storeLabel(store)}
            </option>
          ))}
        </select>
        <RefreshButton title="Refresh store list from Gemini" busy={busy} onClick={() => void model.loadGeminiStores()} />
      </div>
      <p className={`setting-hint ${hint.kind}`} role={hint.kind === 'error' ? 'alert' : undefined}>
        {hint.text}
      </p>
      {!hasStore && (
        <a className="rag-config-link" href={`${WEB_APP_URL}/documents`} target="_blank" rel="noopener noreferrer">
          <ExternalLink className="w-3 h-3" aria-hidden="true" />
          Manage Stores in Web App
        </a>
      )}
    </div>
  );
}

function ProjectChoice({ model }: { model: SettingsDialogModel }) {
  const { ragConfig, projects, loadingProjects, editedSettings, updateDraft } = model;
  const provider = ragConfig?.ragEmbeddingProvider === 'openai' ? 'OpenAI' : 'Local';

  return (
    <div className="rag-traditional-mode">
      <div className="rag-mode-header">
        <Database className="w-4 h-4" aria-hidden="true" />
        <span className="rag-mode-label">{provider} Embeddings</span>
      </div>
      <label htmlFor="settings-project">Project for Context</label>
      <div className="select-row">
        <select
          id="settings-project"
          value={editedSettings.projectId ?? ''}
          disabled={loadingProjects || projects.length === 0}
          onChange={(event) => updateDraft('projectId', event.target.value || null)}
        >
          <option value="">{loadingProjects ? 'Loading projects...' : 'Select a project'}</option>
          {projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))}
        </select>
        <RefreshButton title="Refresh projects list" busy={loadingProjects} onClick={() => void model.loadProjects()} />
      </div>
      <p className="setting-hint">
        {projects.length === 0 && !loadingProjects
          ? 'No projects found. Create projects in the web app first.'
          : 'Select a project to use its documents as context'}
      </p>
    </div>
  );
}
