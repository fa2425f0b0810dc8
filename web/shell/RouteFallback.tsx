export function RouteFallback() {
  return (
    <div className="app-suspense">
      <div className="app-spinner" />
    </div>
  );
}
