import { Upload } from 'lucide-react';
import { useRef, type ChangeEvent } from 'react';
import { useCanvasStore, type NodeKind } from '../engine';
import { uploadFits } from './canvasInput';
import { editorTexts } from './catalogue';
import { readDataUrl } from './readFile';


/** Writes an uploaded file as the node's result; only a file of the node's own media type is taken. */
export async function takeUpload(id: string, kind: NodeKind, file: File): Promise<boolean> {
  if (!uploadFits(kind, file.type)) return false;
  const url = await readDataUrl(file);
  if (!url) return false;
  useCanvasStore.getState().updateNodeData(id, {
    result: url,
    status: 'done',
    progress: 100,
    stageText: undefined,
    error: undefined,
    ...(kind === 'image' ? { thumbnailUrl: url } : {}),
  });
  return true;
}

export function UploadButton({ id, kind }: { id: string; kind: 'image' | 'audio' }) {
  const input = useRef<HTMLInputElement>(null);
  const onPick = async (e: ChangeEvent<HTMLInputElement>) => {
    const el = e.currentTarget;
    const file = el.files?.[0];
    if (file) await takeUpload(id, kind, file);
    el.value = '';
  };
  return (
    <>
      <button
        type="button"
        className="nd-up-btn nodrag"
        onClick={(e) => {
          e.stopPropagation();
          input.current?.click();
        }}
      >
        <Upload size={11} />
        {editorTexts.upload}
        {kind === 'image' ? editorTexts.uploadImage : editorTexts.uploadAudio}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        accept={kind === 'image' ? 'image/*' : 'audio/*'}
        onChange={(e) => void onPick(e)}
      />
    </>
  );
}
