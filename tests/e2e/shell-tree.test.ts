import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import {
  folder,
  gotoTree,
  folderRow,
  item,
  labels,
  openMoreMenu,
  reloadTree,
  row,
  rowByKey,
  rows,
  sectionHeader,
  seedTree,
  tree,
  treeLines,
  treeNow,
  treeReady,
  type Tree,
} from './tree-helpers';
import { ceiling } from '../../scripts/machine.mjs';

const empty: Tree = { pinned: [], folders: [], ungrouped: [] };

/** Sets a composition going through the browser's input-method interface, so a key press counts as composing. */
async function startComposition(page: Page, text: string) {
  const client = await page.context().newCDPSession(page);
  await client.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
  return client;
}

test.describe('sidebar project tree', () => {
  test.slow();

  test('first start: the three sections with the first-start entries; 项目新手指引 expanded, Q collapsed', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await expect.poll(() => treeLines(page)).toEqual([
      '# 置顶',
      '- V3 AvorAziruv',
      '# 项目',
      '+ 项目新手指引',
      '- detail-page-skill-course',
      '- 123',
      '+ Q',
      '# 未分组',
      '- test-canvas',
    ]);
    await folderRow(page, 'Q').click();
    await expect(folderRow(page, 'Q')).toHaveAttribute('aria-expanded', 'true');
    await expect.poll(() => treeLines(page)).toContain('~ 无创作页');
    await folderRow(page, '项目新手指引').click();
    await expect(row(page, '123')).toHaveCount(0);

    // headers open and close their sections
    await sectionHeader(page, '置顶').click();
    await expect(row(page, 'V3 AvorAziruv')).toHaveCount(0);
    await sectionHeader(page, '未分组').click();
    await sectionHeader(page, '置顶').click();
    await expect.poll(() => treeLines(page)).toEqual(['# 置顶', '- V3 AvorAziruv', '# 项目', '+ 项目新手指引', '+ Q', '~ 无创作页', '# 未分组']);
  });

  test('an empty tree shows the empty lines; the flat list says "暂无最近项目"; the tree is hidden on the rail and keeps its grouping', async ({ page }) => {
    await seedTree(page, empty);
    await gotoTree(page, '/discover');
    await expect.poll(() => treeLines(page)).toEqual(['# 置顶', '~ 无置顶项目', '# 项目', '# 未分组', '~ 无未分组项目']);
    await sectionHeader(page, '项目').hover();
    await page.getByRole('button', { name: '分组方式' }).click();
    await page.getByRole('menuitem', { name: '不分组（最近）' }).click();
    await expect.poll(() => treeLines(page)).toEqual(['# 置顶', '~ 无置顶项目', '# 最近', '~ 暂无最近项目', '# 未分组', '~ 无未分组项目']);

    await page.locator('.al-sidebar-toggle').click();
    await expect(tree(page)).toHaveCount(0);
    // folded to a rail and back, the tree keeps its grouping
    await page.locator('.al-sidebar-toggle').click();
    await expect.poll(() => treeLines(page)).toEqual(['# 置顶', '~ 无置顶项目', '# 最近', '~ 暂无最近项目', '# 未分组', '~ 无未分组项目']);
  });

  test('the flat list: every entry in tree order, pinned ones twice and marked; its arrow goes to /projects', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await sectionHeader(page, '项目').hover();
    await page.getByRole('button', { name: '分组方式' }).click();
    const menu = page.getByRole('menu');
    await expect(menu.getByText('分组方式')).toBeVisible();
    // the current choice carries the tick
    await expect(menu.getByRole('menuitem', { name: '按项目分组' }).locator('.al-group-tick')).toHaveCount(1);
    await expect(menu.getByRole('menuitem', { name: '不分组（最近）' }).locator('.al-group-tick')).toHaveCount(0);
    await menu.getByRole('menuitem', { name: '不分组（最近）' }).click();
    await expect.poll(() => treeLines(page)).toEqual([
      '# 置顶',
      '- V3 AvorAziruv',
      '# 最近',
      '- V3 AvorAziruv',
      '- detail-page-skill-course',
      '- 123',
      '- test-canvas',
      '# 未分组',
      '- test-canvas',
    ]);
    // the pinned entry in 最近 is marked as pinned, the others are not
    const recentPinned = rowByKey(page, 'recent:0:p1');
    await recentPinned.hover();
    await expect(recentPinned.getByRole('button', { name: '取消置顶' })).toBeVisible();
    await rowByKey(page, 'recent:3:u1').hover();
    await expect(rowByKey(page, 'recent:3:u1').getByRole('button', { name: '置顶' })).toBeVisible();

    await page.getByRole('button', { name: '查看全部创作' }).click();
    await expect(page).toHaveURL(/\/projects$/);
  });

  test('a click opens the page through the router; the open page\'s row is active', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await row(page, '123').click();
    await expect(page).toHaveURL(/\/canvas\/3$/);
    await expect(row(page, '123').locator('.al-item-main')).toHaveClass(/is-active/);
    await expect(row(page, 'test-canvas').locator('.al-item-main')).not.toHaveClass(/is-active/);
    expect(await page.evaluate(() => performance.getEntriesByType('navigation').length)).toBe(1);
  });

  test('pages whose ids share a beginning: only the open page\'s row is active', async ({ page }) => {
    await seedTree(page, { ...empty, ungrouped: [item('c-1', '甲'), item('c-12', '乙'), item('c-123', '丙')] });
    for (const [path, label] of [
      ['/canvas/c-1', '甲'],
      ['/canvas/c-12', '乙'],
      ['/canvas/c-123', '丙'],
    ] as const) {
      await gotoTree(page, path);
      await expect(tree(page).locator('.al-item-main.is-active'), path).toHaveCount(1);
      await expect(row(page, label).locator('.al-item-main')).toHaveClass(/is-active/);
    }
  });

  test('a stored path that leaves the interface is never followed', async ({ page }) => {
    await seedTree(page, { ...empty, ungrouped: [{ id: 'evil', label: '外部地址', path: '//example.com/x', type: 'detail' }, item('safe', '正常')] });
    await gotoTree(page, '/discover');
    const warned = page.waitForEvent('console', (m) => m.text().includes('not a path inside the interface'));
    await row(page, '外部地址').click();
    await warned;
    expect(new URL(page.url()).hostname).toBe('127.0.0.1');
    await expect(page).toHaveURL(/\/discover$/);
    await row(page, '正常').click();
    await expect(page).toHaveURL(/\/canvas\/safe$/);
  });

  test('the tooltip after 500 ms: label, display path, time; not over the buttons', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    const r = row(page, '123');
    await r.locator('.al-item-name').hover();
    const tip = page.locator('.al-tooltip');
    await expect(tip).toBeVisible();
    await expect(tip.locator('.al-tip-title')).toHaveText('123');
    await expect(tip.locator('.al-tip-line').first()).toHaveText('路径：D:\\qk-projects\\123\\main.qk');
    await expect(tip.locator('.al-tip-line').nth(1)).toHaveText(/^修改于：/);
    const rowBox = (await r.boundingBox())!;
    const tipBox = (await tip.boundingBox())!;
    expect(tipBox.x - (rowBox.x + rowBox.width)).toBeCloseTo(8, 0);
    await r.getByRole('button', { name: '更多操作' }).hover();
    await expect(tip).toHaveCount(0);
  });

  test('rename by double click: Enter keeps the trimmed text, Escape keeps the old name, leaving the field commits', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    const field = tree(page).locator('.al-item-input');

    await row(page, 'test-canvas').locator('.al-item-name').dblclick();
    await expect(field).toBeFocused();
    await expect(field).toHaveValue('test-canvas');
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('  新名字  ');
    await page.keyboard.press('Enter');
    await expect(field).toHaveCount(0);
    expect(labels((await treeNow(page)).ungrouped)).toEqual(['新名字']);

    await row(page, '新名字').locator('.al-item-name').dblclick();
    await page.keyboard.type('丢掉');
    await page.keyboard.press('Escape');
    await expect(field).toHaveCount(0);
    expect(labels((await treeNow(page)).ungrouped)).toEqual(['新名字']);

    await row(page, '123').locator('.al-item-name').dblclick();
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('离开时保存');
    await page.mouse.click(700, 500);
    await expect(field).toHaveCount(0);
    expect(labels((await treeNow(page)).folders[0].children)).toEqual(['detail-page-skill-course', '离开时保存']);

    // leaving a blank field keeps the old name
    await row(page, '离开时保存').locator('.al-item-name').dblclick();
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.press('Backspace');
    await page.mouse.click(700, 500);
    await expect(row(page, '离开时保存')).toHaveCount(1);
  });

  test('Enter while an input method composes neither renames nor ends the field', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    const field = tree(page).locator('.al-item-input');
    await row(page, 'test-canvas').locator('.al-item-name').dblclick();
    await page.keyboard.press('ControlOrMeta+a');
    const ime = await startComposition(page, 'xin');
    await page.keyboard.press('Enter');
    await expect(field).toBeFocused();
    expect(labels((await treeNow(page)).ungrouped)).toEqual(['test-canvas']);
    await ime.send('Input.insertText', { text: '新' });
    await expect(field).toHaveValue('新');
    await page.keyboard.press('Enter');
    await expect(field).toHaveCount(0);
    expect(labels((await treeNow(page)).ungrouped)).toEqual(['新']);
  });

  test('the more menu: pin and unpin; 重命名 starts the field without opening the page; another row then commits and opens', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);

    let menu = await openMoreMenu(page, row(page, '123'));
    await expect(menu.getByRole('menuitem')).toHaveText(['置顶', '重命名', '移入项目', '复制路径', '关闭项目', '删除']);
    await menu.getByRole('menuitem', { name: '置顶' }).click();
    // pinned from a project: it leaves the project at once and shows under 置顶
    await expect.poll(() => treeLines(page)).toEqual([
      '# 置顶',
      '- V3 AvorAziruv',
      '- 123',
      '# 项目',
      '+ 项目新手指引',
      '- detail-page-skill-course',
      '+ Q',
      '# 未分组',
      '- test-canvas',
    ]);
    // unpinning goes to the end of 未分组, not back to the project
    await rowByKey(page, 'pinned:c2').hover();
    await rowByKey(page, 'pinned:c2').getByRole('button', { name: '取消置顶' }).click();
    await expect.poll(async () => labels((await treeNow(page)).ungrouped)).toEqual(['test-canvas', '123']);

    menu = await openMoreMenu(page, row(page, 'test-canvas'));
    await menu.getByRole('menuitem', { name: '重命名' }).click();
    const field = tree(page).locator('.al-item-input');
    await expect(field).toBeFocused();
    await expect(page).toHaveURL(/\/discover$/);
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('画布改名');
    await row(page, 'V3 AvorAziruv').click();
    await expect(page).toHaveURL(/\/canvas\/1$/);
    expect(labels((await treeNow(page)).ungrouped)).toEqual(['画布改名', '123']);
  });

  test('移入项目: the submenu beside the entry moves the page to the end of the chosen project', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    const menu = await openMoreMenu(page, row(page, 'test-canvas'));
    const entry = menu.getByRole('menuitem', { name: '移入项目' });
    await entry.hover();
    const sub = page.locator('.al-submenu');
    await expect(sub).toBeVisible();
    const e = (await entry.boundingBox())!;
    const s = (await sub.boundingBox())!;
    expect(Math.round(s.x - (e.x + e.width))).toBe(4);
    expect(Math.round(e.y - s.y)).toBe(4);
    await expect(sub.getByPlaceholder('搜索项目')).toBeVisible();
    await expect(sub.getByRole('menuitem')).toHaveText(['项目新手指引', 'Q']);
    // the search narrows the list
    await sub.getByPlaceholder('搜索项目').click();
    await page.keyboard.type('q');
    await expect(sub.getByRole('menuitem')).toHaveText(['Q']);
    await page.keyboard.press('Backspace');
    // the pointer crossing over to the submenu keeps it
    await sub.getByRole('menuitem', { name: '项目新手指引' }).click();
    await expect(sub).toHaveCount(0);
    await expect(page.getByRole('menuitem', { name: '重命名' })).toHaveCount(0);
    const t = await treeNow(page);
    expect(labels(t.folders[0].children)).toEqual(['detail-page-skill-course', '123', 'test-canvas']);
    expect(t.ungrouped).toEqual([]);
    await expect(page).toHaveURL(/\/discover$/);
  });

  test('with no project the more menu has no 移入项目', async ({ page }) => {
    await seedTree(page, { ...empty, ungrouped: [item('a', '孤单页面')] });
    await gotoTree(page, '/discover');
    const menu = await openMoreMenu(page, row(page, '孤单页面'));
    await expect(menu.getByRole('menuitem')).toHaveText(['置顶', '重命名', '复制路径', '关闭项目', '删除']);
    await page.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);
  });

  test('the submenu closes once the pointer has left the entry and the submenu', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    const menu = await openMoreMenu(page, row(page, 'test-canvas'));
    await menu.getByRole('menuitem', { name: '移入项目' }).hover();
    const sub = page.locator('.al-submenu');
    await expect(sub).toBeVisible();
    await menu.getByRole('menuitem', { name: '复制路径' }).hover();
    await expect(sub).toHaveCount(0);
  });

  test('复制路径 copies the route and says so; a refused clipboard says "复制失败"', async ({ page, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await seedTree(page);
    await gotoTree(page, '/discover');
    let menu = await openMoreMenu(page, row(page, '123'));
    await menu.getByRole('menuitem', { name: '复制路径' }).click();
    const notice = page.locator('.nc-item').first();
    await expect(notice.locator('.nc-title')).toHaveText('已复制路径');
    await expect(notice.locator('.nc-detail')).toHaveText('/canvas/3');
    await expect(notice).toHaveClass(/nc-success/);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('/canvas/3');

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
    });
    menu = await openMoreMenu(page, row(page, 'test-canvas'));
    await menu.getByRole('menuitem', { name: '复制路径' }).click();
    await expect(page.locator('.nc-item').first().locator('.nc-title')).toHaveText('复制失败');
    await expect(page.locator('.nc-item').first().locator('.nc-detail')).toHaveText('浏览器拒绝了剪贴板访问');
  });

  test('关闭项目 acts only on the page that is shown, and goes to /projects', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/canvas/4');
    let menu = await openMoreMenu(page, row(page, '123'));
    await expect(menu.getByRole('menuitem', { name: '关闭项目' })).toBeDisabled();
    await page.keyboard.press('Escape');
    menu = await openMoreMenu(page, row(page, 'test-canvas'));
    await menu.getByRole('menuitem', { name: '关闭项目' }).click();
    await expect(page).toHaveURL(/\/projects$/);
  });

  test('delete asks first; cancel and Escape keep it; confirm removes it, leaves the open page, and 撤销 puts it back in place', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/canvas/3');
    await treeReady(page);
    let menu = await openMoreMenu(page, row(page, '123'));
    await menu.getByRole('menuitem', { name: '删除' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog.locator('.cd-title')).toHaveText('删除「123」？');
    await expect(dialog.locator('.cd-msg')).toHaveText('项目会从侧栏移除。删除后 5 秒内可以在右下角通知里撤销。');
    await expect(dialog.getByRole('button', { name: '删除' })).toHaveClass(/cd-btn-danger/);
    // the cancel button holds the focus: Enter cancels only
    await expect(dialog.getByRole('button', { name: '取消' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(dialog).toHaveCount(0);
    await expect(row(page, '123')).toHaveCount(1);

    menu = await openMoreMenu(page, row(page, '123'));
    await menu.getByRole('menuitem', { name: '删除' }).click();
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    await expect(row(page, '123')).toHaveCount(1);

    menu = await openMoreMenu(page, row(page, '123'));
    await menu.getByRole('menuitem', { name: '删除' }).click();
    await dialog.getByRole('button', { name: '删除' }).click();
    await expect(dialog).toHaveCount(0);
    await expect(page).toHaveURL(/\/projects$/);
    await expect(row(page, '123')).toHaveCount(0);
    const notice = page.locator('.nc-item', { hasText: '已删除「123」' });
    await expect(notice.locator('.nc-detail')).toHaveText('5 秒内可以撤销');
    await notice.getByRole('button', { name: '撤销' }).click();
    expect(labels((await treeNow(page)).folders[0].children)).toEqual(['detail-page-skill-course', '123']);
    await row(page, '123').click();
    await expect(page).toHaveURL(/\/canvas\/3$/);
  });

  test('deleting a page that is not open stays on the current page; the undo notice lasts 5 s', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/canvas/1');
    const menu = await openMoreMenu(page, row(page, 'test-canvas'));
    await menu.getByRole('menuitem', { name: '删除' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '删除' }).click();
    await expect(page).toHaveURL(/\/canvas\/1$/);
    const notice = page.locator('.nc-item', { hasText: '已删除「test-canvas」' });
    await expect(notice).toBeVisible();
    const shownAt = Date.now();
    await expect(notice).toHaveCount(0, { timeout: ceiling(15_000) });
    expect(Date.now() - shownAt).toBeGreaterThan(3_500);
    await expect.poll(() => treeLines(page)).toContain('~ 无未分组项目');
  });

  test('a project row: 查看全部 goes to its path and turns active; + opens the page dialog preset to it', async ({ page }) => {
    await seedTree(page, { pinned: [], folders: [folder('fa', '甲', [item('x1'), item('x2')]), folder('fb', '乙')], ungrouped: [] });
    await gotoTree(page, '/discover');
    const rowA = folderRow(page, '甲');
    await rowA.hover();
    await rowA.getByRole('button', { name: '查看全部 2 个创作页' }).click();
    await expect(page).toHaveURL(/\/projects\/folder-fa$/);
    await expect(rowA).toHaveClass(/active/);
    // the click did not expand the row
    await expect(rowA).toHaveAttribute('aria-expanded', 'false');
    // the same project by its id is another address: the row stays inactive
    await gotoTree(page, '/projects/fa');
    await expect(folderRow(page, '甲')).not.toHaveClass(/active/);

    await folderRow(page, '乙').hover();
    await folderRow(page, '乙').getByRole('button', { name: '新建创作页' }).click();
    const dialog = page.getByRole('dialog', { name: '新建创作页' });
    await expect(dialog.locator('.npm-project-name')).toHaveText('项目 乙');
  });

  test('the projects header: hover buttons; 新建项目 opens the create-project dialog', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    const header = sectionHeader(page, '项目');
    const newProject = header.getByRole('button', { name: '新建项目' });
    await page.mouse.move(700, 500);
    await expect(newProject).toHaveCSS('opacity', '0');
    await header.hover();
    await expect(newProject).toHaveCSS('opacity', '1');
    await newProject.click();
    await expect(page.getByRole('dialog', { name: '新建本地项目' })).toBeVisible();
    // the click did not close the section
    await expect(header.locator('.al-section-label')).toHaveAttribute('aria-expanded', 'true');
  });

  test('buttons shown on hover also show when the keyboard reaches them, with the pointer elsewhere', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    const header = sectionHeader(page, '项目');
    await page.mouse.move(700, 500);
    await header.locator('.al-section-label').focus();
    const tabTo = async (selector: string) => {
      for (let i = 0; i < 12; i += 1) {
        await page.keyboard.press('Tab');
        if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
      }
      throw new Error(`Tab never reached ${selector}`);
    };
    await tabTo('.al-section-btn');
    await expect(page.locator('.al-section-btn:focus')).toHaveCSS('opacity', '1');
    await tabTo('.folder-action-btn');
    const actions = page.locator('.folder-actions', { has: page.locator(':focus') });
    await expect(actions).toHaveCSS('opacity', '1');
  });

  test('rows redraw from the store: a project added elsewhere shows up; rows count stays in step', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    await page.evaluate(() => {
      const hooks = (window as unknown as { __quillmarkTestHooks: Record<string, { getState(): Record<string, (...a: unknown[]) => unknown> }> })
        .__quillmarkTestHooks;
      hooks.projects!.getState().addCanvasItem('外部添加', 'f1');
    });
    await expect(row(page, '外部添加')).toHaveCount(1);
    await expect(rows(page)).toHaveCount(5);
  });

  test('a tree of 2,000 pages draws the rows in view; scrolling reaches the last one; heights hold the whole tree', async ({ page }) => {
    const projects = Array.from({ length: 50 }, (_, p) =>
      folder(p === 0 ? 'f1' : `p${p}`, `项目 ${p + 1}`, Array.from({ length: 40 }, (_, i) => item(`n${p}-${i}`, `页 ${p + 1}-${i + 1}`))),
    );
    await seedTree(page, { pinned: [], folders: projects, ungrouped: [] });
    await gotoTree(page, '/discover');
    // 置顶 with its empty line, 项目 with "f1" expanded (40 pages) and 49 closed projects, 未分组 with its empty line
    const expected = 40 + 26 + 40 + 38 + 40 * 36 + 49 * 36 + 40 + 26;
    const box = tree(page);
    await expect.poll(() => box.evaluate((el) => el.scrollHeight - parseFloat(getComputedStyle(el).paddingBottom))).toBe(expected);
    expect(await rows(page).count()).toBeLessThan(60);

    // switch to the flat list: 2,000 rows' worth of height, a few dozen drawn
    await sectionHeader(page, '项目').hover();
    await page.getByRole('button', { name: '分组方式' }).click();
    await page.getByRole('menuitem', { name: '不分组（最近）' }).click();
    await expect.poll(() => box.evaluate((el) => el.scrollHeight - parseFloat(getComputedStyle(el).paddingBottom))).toBe(40 + 26 + 40 + 2000 * 36 + 40 + 26);
    expect(await rows(page).count()).toBeLessThan(60);

    // the wheel takes the view to the end, where the last page is drawn
    await box.hover();
    await expect(async () => {
      await page.mouse.wheel(0, 20_000);
      await expect(row(page, '页 50-40')).toBeVisible({ timeout: ceiling(1_000) });
    }).toPass();
    expect(await rows(page).count()).toBeLessThan(60);

    // a field being typed in stays while its row is scrolled out of view; a click on
    // another row then commits the name and opens that row's page
    await row(page, '页 50-40').locator('.al-item-name').dblclick();
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('滚走之前');
    await box.evaluate((el) => (el.scrollTop = 0));
    await expect(row(page, '页 1-1')).toBeVisible();
    await expect(tree(page).locator('.al-item-input')).toHaveValue('滚走之前');
    await row(page, '页 1-1').click();
    await expect(page).toHaveURL(/\/canvas\/n0-0$/);
    await expect.poll(async () => labels((await treeNow(page)).folders[49].children).at(-1)).toBe('滚走之前');
    await expect(tree(page).locator('.al-item-input')).toHaveCount(0);
  });
});

test.describe('the stored tree across starts', () => {
  test.slow();

  test('a change is there after a restart; a damaged stored tree is kept aside and the first-start tree shown; a list of the wrong shape is repaired', async ({ page }) => {
    await seedTree(page, { pinned: [], folders: [folder('fa', '甲', [item('a1', '甲一')])], ungrouped: [item('u1', '散页')] });
    await gotoTree(page, '/discover');
    await row(page, '散页').locator('.al-item-name').dblclick();
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('改过的名字');
    await page.keyboard.press('Enter');
    await reloadTree(page);
    await expect.poll(() => treeLines(page)).toEqual(['# 置顶', '~ 无置顶项目', '# 项目', '+ 甲', '# 未分组', '- 改过的名字']);

    // damaged text: the first-start tree; the text is copied aside before the next write
    await page.evaluate(() => localStorage.setItem('varnel-projects-v1', '{"state": {"pinned": ['));
    await reloadTree(page);
    await expect.poll(() => treeLines(page)).toContain('- V3 AvorAziruv');
    await row(page, 'test-canvas').locator('.al-item-name').dblclick();
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('新名字');
    await page.keyboard.press('Enter');
    const kept = await page.evaluate(() =>
      Object.keys(localStorage)
        .filter((k) => k.startsWith('varnel-projects-v1.unreadable-'))
        .map((k) => localStorage.getItem(k)),
    );
    expect(kept).toEqual(['{"state": {"pinned": [']);
    expect(labels((await treeNow(page)).ungrouped)).toEqual(['新名字']);

    // a list that is not a list takes its default; an entry without a path is dropped; the rest stays
    await page.evaluate(() =>
      localStorage.setItem(
        'varnel-projects-v1',
        JSON.stringify({ state: { pinned: 'oops', folders: [], ungrouped: [{ id: 'x', label: '留下', path: '/canvas/x', type: 'detail' }, { id: 'y', label: '无路径' }] }, version: 0 }),
      ),
    );
    await reloadTree(page);
    await expect.poll(() => treeLines(page)).toEqual(['# 置顶', '- V3 AvorAziruv', '# 项目', '# 未分组', '- 留下']);
  });

  test('a refused write keeps the change on screen and says so once', async ({ page }) => {
    await seedTree(page);
    await page.addInitScript(() => {
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key: string, value: string) {
        if (key === 'varnel-projects-v1') throw new DOMException('full', 'QuotaExceededError');
        return set.call(this, key, value);
      };
    });
    await gotoTree(page, '/discover');
    await treeReady(page);
    for (const name of ['第一次', '第二次']) {
      await rows(page).last().locator('.al-item-name').dblclick();
      await page.keyboard.press('ControlOrMeta+a');
      await page.keyboard.type(name);
      await page.keyboard.press('Enter');
      await expect(row(page, name)).toHaveCount(1);
    }
    await expect(page.locator('.nc-item')).toHaveCount(1);
    await expect(page.locator('.nc-item')).toContainText('本地存储拒绝了写入');
  });
});
