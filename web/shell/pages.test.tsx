import { act, render, screen } from '@testing-library/react';
import { Component, Suspense, type ReactNode } from 'react';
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

class Catch extends Component<{ children: ReactNode }, { error: Error | null }> {
  override state = { error: null as Error | null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  override render() {
    return this.state.error ? <p>出错：{this.state.error.message}</p> : this.props.children;
  }
}

describe('a route page', () => {
  const Shown = () => <p>页面内容</p>;
  const mount = (Page: ReturnType<typeof routePage>) =>
    render(
      <Catch>
        <Suspense fallback={<p>加载中</p>}>
          <Page />
        </Suspense>
      </Catch>,
    );
  const spinner = () => document.querySelector('.app-spinner');

  it('draws at once when its code was loaded ahead of the first render', async () => {
    const Page = routePage(() => Promise.resolve(Shown));
    await Page.preload();
    mount(Page);
    expect(screen.getByText('页面内容')).toBeTruthy();
    expect(screen.queryByText('加载中')).toBeNull();
    expect(spinner()).toBeNull();
  });

  it('suspends behind the route fallback when nothing asked for its code yet', async () => {
    let finish!: (page: typeof Shown) => void;
    const Page = routePage(() => new Promise((resolve) => (finish = resolve)));
    mount(Page);
    expect(screen.getByText('加载中')).toBeTruthy();
    await act(async () => finish(Shown));
    expect(await screen.findByText('页面内容')).toBeTruthy();
  });

  it('shows the route spinner while code asked for ahead of it arrives, then the page in the same place', async () => {
    let finish!: (page: typeof Shown) => void;
    const Page = routePage(() => new Promise((resolve) => (finish = resolve)));
    void Page.preload();
    mount(Page);
    expect(spinner()).toBeTruthy();
    expect(screen.queryByText('加载中')).toBeNull();
    await act(async () => finish(Shown));
    expect(screen.getByText('页面内容')).toBeTruthy();
    expect(spinner()).toBeNull();
  });

  it('reports a failed load to the boundary around it', async () => {
    let fail!: (error: Error) => void;
    const Page = routePage(() => new Promise((_, reject) => (fail = reject)));
    void Page.preload().catch(() => {});
    mount(Page);
    await act(async () => fail(new Error('offline')));
    expect(screen.getByText('出错：offline')).toBeTruthy();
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
