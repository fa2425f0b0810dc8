export function SkillsPage() {
  return (
    <div className="page-placeholder">
      <h2>Skill</h2>
    </div>
  );
}
