import { useParams } from 'react-router';

export function CanvasPage() {
  const { id } = useParams();
  return (
    <div className="page-placeholder" data-canvas-page={id}>
      <h2>画布</h2>
    </div>
  );
}
