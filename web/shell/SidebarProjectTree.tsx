/**
 * The project tree's place in the expanded sidebar, between the navigation
 * and the footer. The project library fills it.
 */
export function SidebarProjectTree() {
  return <div className="al-tree" />;
}
