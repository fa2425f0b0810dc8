export function LibraryPage() {
  return (
    <div className="page-placeholder">
      <h2>资产中心</h2>
    </div>
  );
}
