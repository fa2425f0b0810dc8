export function DiscoverPage() {
  return (
    <div className="page-placeholder">
      <h2>开始创作</h2>
    </div>
  );
}
