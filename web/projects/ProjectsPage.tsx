export function ProjectsPage() {
  return (
    <div className="page-placeholder">
      <h2>项目库</h2>
    </div>
  );
}
