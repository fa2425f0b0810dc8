import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useLayoutEffect, useRef } from 'react';
import { renderCounter } from '../core/testHooks';
import { panelTexts as t } from './catalogue';
import type { ChatMessage, Conversation } from './chatStateStore';

/** Counts renders of the message list and the messages when a test or benchmark asks. */
const noteRender = renderCounter('chatRenders');

/** Room between messages, and above the first and below the last. */
const MESSAGE_GAP = 16;
const LIST_TOP = 16;
const LIST_BOTTOM = 8;
/** Messages drawn beyond each edge of the view, so a short scroll finds them ready. */
const OVERSCAN = 6;

/**
 * A first guess at a message's height before it has been drawn: the role line,
 * the bubble's padding and about twenty characters a line. Drawn messages are
 * measured; the guess only places those not drawn yet.
 */
export function estimateMessageHeight(message: ChatMessage): number {
  let lines = 0;
  for (const line of message.content.split('\n')) lines += Math.max(1, Math.ceil(line.length / 20));
  return 20 + 20 + Math.round(lines * 22.4) + (message.refs?.length ? 26 : 0);
}

/**
 * A drawn message's height as laid out, fractions kept: rounded heights would
 * add up to a pixel's drift over a screen of messages against the plain
 * column the messages are set as. Always read from the page, never from what
 * was known of the message before: it may have been measured at another
 * width of the panel.
 */
function measureMessage(el: Element, entry: ResizeObserverEntry | undefined): number {
  const box = entry?.borderBoxSize?.[0];
  return box ? box.blockSize : el.getBoundingClientRect().height;
}

/** One message: its role line and its text as plain text. */
const MessageItem = memo(function MessageItem({ message }: { message: ChatMessage }) {
  noteRender('message');
  const user = message.role === 'user';
  return (
    <div className={`cp-msg${user ? ' is-user' : ' is-ai'}`} data-role={message.role}>
      <div className="cp-role">{user ? t.roleUser : t.roleAssistant}</div>
      <div className={`cp-bubble${user ? ' is-user' : ' is-ai'}`}>
        {message.content}
        {message.refs?.length ? (
          <div className="cp-msg-refs">
            {message.refs.map((r) => (
              <span key={r.id} className="cp-msg-ref">
                @{r.label}
              </span>
            ))}
          </div>
        ) : null}
      </div>
    </div>
  );
});

/**
 * The messages of one conversation. Only those in and near the view are in
 * the page, each measured once drawn; the rest is room kept for them, so the
 * scroll bar is that of the whole conversation. It opens at the newest
 * message; when a message is added the newest is scrolled into view, and
 * otherwise the reader's place stays where it is.
 */
function Messages({ messages }: { messages: readonly ChatMessage[] }) {
  noteRender('window');
    const scroller = useRef<HTMLDivElement | null>(null);
  const list = useRef(messages);
  list.current = messages;
  const count = messages.length;
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => estimateMessageHeight(list.current[i]!),
    getItemKey: (i) => list.current[i]!.id,
    gap: MESSAGE_GAP,
    paddingStart: LIST_TOP,
    paddingEnd: LIST_BOTTOM,
    overscan: OVERSCAN,
    anchorTo: 'end',
    measureElement: measureMessage,
    // scrolling moves the drawn messages without a render; their tops are set as layout, so text stays on whole pixels
    directDomUpdates: true,
    directDomUpdatesMode: 'position',
  });

  // Opening shows the newest message at once; a message added later is scrolled to.
  const shownCount = useRef(0);
  const rows = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    if (count === 0 || count === shownCount.current) return;
    virtualizer.scrollToEnd({
      behavior: shownCount.current === 0 ? 'auto' : 'smooth',
      // messages drawn on the way are not measured while the scroll runs: measure the ones it ended at
      onSettled: () =>
        rows.current?.querySelectorAll<HTMLElement>('.cp-msg-slot').forEach((el) => virtualizer.resizeItem(virtualizer.indexFromElement(el), measureMessage(el, undefined))),
    });
    shownCount.current = count;
  }, [count, virtualizer]);

  return (
    <div ref={scroller} className="cp-messages is-virtual" data-testid="chat-messages">
      <div
        ref={(el) => {
          rows.current = el;
          virtualizer.containerRef(el);
        }}
        className="cp-msg-rows"
      >
        {virtualizer.getVirtualItems().map((item) => (
          <div key={item.key} ref={virtualizer.measureElement} data-index={item.index} className="cp-msg-slot">
            <MessageItem message={messages[item.index]!} />
          </div>
        ))}
      </div>
    </div>
  );
}

/** The message list: redrawn only when the conversation changes, not while the user types. */
export const MessageList = memo(function MessageList({ conversation }: { conversation: Conversation | null }) {
  noteRender('list');
  if (!conversation || conversation.messages.length === 0) {
    return (
      <div className="cp-messages" data-testid="chat-messages">
        <div className="cp-empty">{t.emptyHint}</div>
      </div>
    );
  }
  // another conversation starts a list of its own, at its newest message
  return <Messages key={conversation.id} messages={conversation.messages} />;
});
