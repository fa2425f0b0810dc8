import { act, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, it } from 'vitest';
import { CanvasPage, DiscoverPage, firstPageFor, LibraryPage, ProjectsPage, routePage, SkillsPage } from './pages';

describe('the first page of a start-up path', () => {
  it.each([
    ['/', DiscoverPage],
    ['/discover', DiscoverPage],
    ['/projects', ProjectsPage],
    ['/projects/p-1', ProjectsPage],
    ['/library', LibraryPage],
    ['/skills', SkillsPage],
    ['/canvas/c-1', CanvasPage],
    ['/nowhere', null],
    ['/constructor', null],
  ])('%s', (path, page) => {
    expect(firstPageFor(path)).toBe(page);
  });
});

describe('a route page', () => {
  const Shown = () => <p>页面内容</p>;
  const mount = (Page: ReturnType<typeof routePage>) =>
    render(
      <Suspense fallback={<p>加载中</p>}>
        <Page />
      </Suspense>,
    );

  it('draws at once when its code was loaded ahead of the first render', async () => {
    const Page = routePage(() => Promise.resolve(Shown));
    await Page.preload();
    mount(Page);
    expect(screen.getByText('页面内容')).toBeTruthy();
    expect(screen.queryByText('加载中')).toBeNull();
  });

  it('shows the spinner while its code loads, then the page', async () => {
    let finish!: (page: typeof Shown) => void;
    const Page = routePage(() => new Promise((resolve) => (finish = resolve)));
    mount(Page);
    expect(screen.getByText('加载中')).toBeTruthy();
    await act(async () => finish(Shown));
    expect(await screen.findByText('页面内容')).toBeTruthy();
  });

  it('loads again on render after a preload that failed', async () => {
    let calls = 0;
    const Page = routePage(() => (++calls === 1 ? Promise.reject(new Error('offline')) : Promise.resolve(Shown)));
    await expect(Page.preload()).rejects.toThrow('offline');
    mount(Page);
    expect(await screen.findByText('页面内容')).toBeTruthy();
    expect(calls).toBe(2);
  });
});
