import { Outlet } from 'react-router';

export function AppShell() {
  return (
    <div className="al-root">
      <div className="al-content">
        <div className="al-content-inner">
          <Outlet />
        </div>
      </div>
    </div>
  );
}
