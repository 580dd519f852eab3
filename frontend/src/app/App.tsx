export function App() {
  return <main className="app" aria-label="Quillmarch Tide" />;
}
