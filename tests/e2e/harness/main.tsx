/**
 * A page for browser tests of pieces whose host is built elsewhere: the
 * model and skill picker in a start-page prompt box (dropdowns opening
 * down) and in a chat input box under a scrolling message list (dropdowns
 * opening up). The stores start as the program starts them.
 */
import '../../../web/shell/styles/index.css';
import { createRoot } from 'react-dom/client';
import { BrowserRouter, Route, Routes } from 'react-router';
import { ModelSkillSelector } from '../../../web/chat/ModelSkillSelector';
import { initChatStateStore } from '../../../web/chat/chatStateStore';
import { initSettingsStore } from '../../../web/settings/settingsStore';
import { initSkillWorkflows } from '../../../web/settings/skillWorkflows';
import { initNoticeStore } from '../../../web/core/noticeStore';
import { exposeForTests } from '../../../web/core/testHooks';
import './harness.css';

// The tests reach the stores through the hooks object they place, as on the real page.
initNoticeStore();
initSkillWorkflows();
initSettingsStore();
exposeForTests('chat', initChatStateStore());

function Scene() {
  return (
    <div className="hn-page">
      <div className="hn-head">
        <div className="discover-input-shell" data-testid="prompt-box">
          <textarea className="hn-text" placeholder="描述你要生成的内容" rows={3} />
          <div className="hn-tools">
            <ModelSkillSelector dropdownPosition="down" buttonSize="md" />
          </div>
        </div>
      </div>
      <div className="hn-filler">页面内容</div>
      <aside className="hn-chat">
        <div className="cp-messages" data-testid="messages">
          {Array.from({ length: 40 }, (_, i) => (
            <p key={i}>消息 {i + 1}</p>
          ))}
        </div>
        <div className="cp-input-area">
          <div className="cp-input-box" data-testid="chat-box">
            <textarea className="hn-text" placeholder="描述你要生成的内容，输入 @ 可引用画布节点..." rows={2} />
            <div className="hn-tools">
              <ModelSkillSelector dropdownPosition="up" buttonSize="sm" />
            </div>
          </div>
        </div>
      </aside>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <BrowserRouter>
    <Routes>
      <Route path="/canvas/:id" element={<Scene />} />
      <Route path="*" element={<Scene />} />
    </Routes>
  </BrowserRouter>,
);
