import type { Locator, Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { folder, folderRow, gotoTree, item, labels, sectionHeader, seedTree, treeNow, treeReady } from './tree-helpers';

const projectDialog = (page: Page) => page.getByRole('dialog', { name: '新建本地项目' });
const pageDialog = (page: Page) => page.getByRole('dialog', { name: '新建创作页' });

async function openProjectDialog(page: Page) {
  await page.getByRole('button', { name: '文件', exact: true }).click();
  await page.getByRole('menuitem', { name: '新建项目' }).click();
  await expect(projectDialog(page)).toBeVisible();
}

async function openPageDialog(page: Page, project: string) {
  await folderRow(page, project).hover();
  await folderRow(page, project).getByRole('button', { name: '新建创作页' }).click();
  await expect(pageDialog(page)).toBeVisible();
}

test.describe('新建本地项目', () => {
  test.slow();

  test('texts, focus, the create button enabled only with a name, Enter creates the trimmed name', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    await openProjectDialog(page);
    const d = projectDialog(page);
    await expect(d.locator('.npj-title')).toHaveText('新建本地项目');
    await expect(d.locator('.npj-label')).toHaveText('项目名称');
    const field = d.getByPlaceholder('例如：Quillmark宣传片');
    await expect(field).toBeFocused();
    await expect(d.locator('.npj-info')).toHaveText('本地项目文件存储在本地设备，不会同步到云端。切换设备后需要手动迁移项目文件夹。');
    const create = d.getByRole('button', { name: '创建项目' });
    await expect(d.getByRole('button', { name: '取消' })).toBeVisible();
    await expect(create).toBeDisabled();

    // blanks only: still disabled, Enter does nothing
    await page.keyboard.type('   ');
    await expect(create).toBeDisabled();
    await page.keyboard.press('Enter');
    await expect(d).toBeVisible();

    await page.keyboard.type('宣传片 ');
    await expect(create).toBeEnabled();
    await expect(create).toHaveClass(/is-ready/);
    await page.keyboard.press('Enter');
    await expect(d).toHaveCount(0);
    expect(labels((await treeNow(page)).folders)).toEqual(['项目新手指引', 'Q', '宣传片']);
    await expect(folderRow(page, '宣传片')).toBeVisible();

    // each opening starts empty
    await openProjectDialog(page);
    await expect(projectDialog(page).getByPlaceholder('例如：Quillmark宣传片')).toHaveValue('');
  });

  test('Escape, the close button, 取消 and a press on the mask close it without creating', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    const closers: [string, (p: Page) => Promise<void>][] = [
      ['Escape', (p) => p.keyboard.press('Escape')],
      ['close', (p) => projectDialog(p).getByRole('button', { name: '关闭' }).click()],
      ['cancel', (p) => projectDialog(p).getByRole('button', { name: '取消' }).click()],
      ['mask', (p) => p.mouse.click(30, 450)],
    ];
    for (const [, close] of closers) {
      await openProjectDialog(page);
      await page.keyboard.type('不要');
      await close(page);
      await expect(projectDialog(page)).toHaveCount(0);
    }
    expect(labels((await treeNow(page)).folders)).toEqual(['项目新手指引', 'Q']);
  });

  test('Enter on the focused cancel button cancels only; Enter while an input method composes does not create', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    await openProjectDialog(page);
    await page.keyboard.type('名字');
    await projectDialog(page).getByRole('button', { name: '取消' }).focus();
    await page.keyboard.press('Enter');
    await expect(projectDialog(page)).toHaveCount(0);
    expect(labels((await treeNow(page)).folders)).toEqual(['项目新手指引', 'Q']);

    await openProjectDialog(page);
    const client = await page.context().newCDPSession(page);
    await client.send('Input.imeSetComposition', { text: 'xiang', selectionStart: 5, selectionEnd: 5 });
    await page.keyboard.press('Enter');
    await expect(projectDialog(page)).toBeVisible();
    await client.send('Input.insertText', { text: '项' });
    await page.keyboard.press('Enter');
    await expect(projectDialog(page)).toHaveCount(0);
    expect(labels((await treeNow(page)).folders)).toEqual(['项目新手指引', 'Q', '项']);
  });

  test('opens from the sidebar\'s projects header too', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/library');
    await sectionHeader(page, '项目').hover();
    await sectionHeader(page, '项目').getByRole('button', { name: '新建项目' }).click();
    await expect(projectDialog(page)).toBeVisible();
  });
});

test.describe('新建创作页', () => {
  test.slow();

  test('texts, the preset project, clearing it, and creating into it', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    await openPageDialog(page, '项目新手指引');
    const d = pageDialog(page);
    await expect(d.locator('.npm-title')).toHaveText('新建创作页');
    const name = d.getByPlaceholder('输入名称');
    await expect(name).toBeFocused();
    await expect(d.locator('.npm-project-name')).toHaveText('项目 项目新手指引');
    await expect(d.locator('.npm-settings-title')).toHaveText('设置');
    await expect(d.locator('.npm-option-title')).toHaveText('加载用户记忆');
    await expect(d.locator('.npm-option-desc')).toHaveText('使用已有的用户记忆。');
    const sw = d.getByRole('switch', { name: '加载用户记忆' });
    await expect(sw).toHaveAttribute('aria-checked', 'false');
    await sw.click();
    await expect(sw).toHaveClass(/is-on/);

    const create = d.getByRole('button', { name: '创建', exact: true });
    await expect(create).toBeDisabled();
    await name.fill('  分镜  ');
    await expect(create).toBeEnabled();
    await create.click();
    await expect(d).toHaveCount(0);
    const t = await treeNow(page);
    expect(t.folders[0].children.at(-1)).toMatchObject({ label: '分镜', type: 'detail', path: expect.stringMatching(/^\/canvas\/c-[A-Za-z0-9_-]{10}$/) });
    // the new page is not opened
    await expect(page).toHaveURL(/\/discover$/);

    // clearing the preset files the page under 未分组
    await openPageDialog(page, 'Q');
    await expect(d.locator('.npm-project-name')).toHaveText('项目 Q');
    await d.getByRole('button', { name: '移出项目' }).click();
    await expect(d.locator('.npm-project-name')).toHaveText('项目 未分组');
    await d.getByPlaceholder('输入名称').fill('散页');
    await page.keyboard.press('Enter');
    await expect(d).toHaveCount(0);
    expect(labels((await treeNow(page)).ungrouped)).toEqual(['test-canvas', '散页']);
    expect((await treeNow(page)).folders[1].children).toEqual([]);
  });

  test('the drop-down: 新建项目 names "项目 N" and chooses it; a project is ticked; 移出项目 clears; a press outside closes it', async ({ page }) => {
    await seedTree(page, { pinned: [], folders: [folder('fa', '甲'), folder('fb', '乙')], ungrouped: [item('u')] });
    await gotoTree(page, '/discover');
    await treeReady(page);
    await openPageDialog(page, '甲');
    const d = pageDialog(page);
    const change = d.getByRole('button', { name: '更改' });
    await change.click();
    const dropdown = d.locator('.npm-dropdown');
    await expect(dropdown.locator('.cp-dropdown-item')).toHaveText(['新建项目', '甲', '乙', '移出项目']);
    await expect(dropdown.getByRole('option', { name: '甲' })).toHaveAttribute('aria-selected', 'true');
    const cb = (await change.boundingBox())!;
    const db = (await dropdown.boundingBox())!;
    expect(Math.round(db.y - (cb.y + cb.height))).toBe(4);
    expect(Math.round(db.width)).toBe(200);

    await dropdown.getByRole('button', { name: '新建项目' }).click();
    await expect(dropdown).toHaveCount(0);
    await expect(d.locator('.npm-project-name')).toHaveText('项目 项目 3');
    expect(labels((await treeNow(page)).folders)).toEqual(['甲', '乙', '项目 3']);

    await change.click();
    await dropdown.getByRole('option', { name: '乙' }).click();
    await expect(d.locator('.npm-project-name')).toHaveText('项目 乙');
    await change.click();
    await dropdown.getByRole('button', { name: '移出项目' }).click();
    await expect(d.locator('.npm-project-name')).toHaveText('项目 未分组');

    await change.click();
    await expect(dropdown).toBeVisible();
    await d.locator('.npm-title').click();
    await expect(dropdown).toHaveCount(0);

    // creating after "新建项目" files the page in the new project
    await change.click();
    await dropdown.getByRole('button', { name: '新建项目' }).click();
    await d.getByPlaceholder('输入名称').fill('新页');
    await d.getByRole('button', { name: '创建', exact: true }).click();
    const t = await treeNow(page);
    expect(labels(t.folders)).toEqual(['甲', '乙', '项目 3', '项目 4']);
    expect(labels(t.folders[3].children)).toEqual(['新页']);
  });

  test('Escape, the close button, 取消 and the mask close it; Enter on a focused button does only that button\'s job; each opening starts afresh', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await treeReady(page);
    const closers: ((p: Page) => Promise<void>)[] = [
      (p) => p.keyboard.press('Escape'),
      (p) => pageDialog(p).getByRole('button', { name: '关闭' }).click(),
      (p) => pageDialog(p).getByRole('button', { name: '取消' }).click(),
      (p) => p.mouse.click(30, 450),
      async (p) => {
        await pageDialog(p).getByRole('button', { name: '取消' }).focus();
        await p.keyboard.press('Enter');
      },
    ];
    for (const close of closers) {
      await openPageDialog(page, 'Q');
      await expect(pageDialog(page).getByPlaceholder('输入名称')).toHaveValue('');
      await expect(pageDialog(page).getByRole('switch')).toHaveAttribute('aria-checked', 'false');
      await page.keyboard.type('不建');
      await close(page);
      await expect(pageDialog(page)).toHaveCount(0);
    }
    // Enter on the focused "更改" button opens the drop-down and creates nothing
    await openPageDialog(page, 'Q');
    await page.keyboard.type('留着');
    await pageDialog(page).getByRole('button', { name: '更改' }).focus();
    await page.keyboard.press('Enter');
    await expect(pageDialog(page).locator('.npm-dropdown')).toBeVisible();
    await expect(pageDialog(page)).toBeVisible();
    const t = await treeNow(page);
    expect(t.folders[1].children).toEqual([]);
    expect(labels(t.ungrouped)).toEqual(['test-canvas']);
  });
});

/** Whether the keyboard focus is inside the dialog named `name`. */
const focusIn = (page: Page, name: string) => page.getByRole('dialog', { name }).evaluate((el) => el.contains(document.activeElement));

/** Presses `key` `times` times and reports every stop that left the dialog named `name`. */
async function tabAround(page: Page, name: string, times: number, key: string): Promise<number[]> {
  const outside: number[] = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    if (!(await focusIn(page, name))) outside.push(i);
  }
  return outside;
}

test.describe('the project dialogs keep the keyboard inside and give it back', () => {
  test.slow();

  const closers: [string, (p: Page, d: Locator) => Promise<void>][] = [
    ['Escape', (p) => p.keyboard.press('Escape')],
    ['the close button', (_, d) => d.getByRole('button', { name: '关闭' }).click()],
    ['取消', (_, d) => d.getByRole('button', { name: '取消' }).click()],
    ['a press on the mask', (p) => p.mouse.click(30, 450)],
  ];

  const ways: { dialog: string; from: string; path: string; open(p: Page): Promise<Locator> }[] = [
    {
      dialog: '新建本地项目',
      from: 'the title bar',
      path: '/library',
      async open(p) {
        const opener = p.getByRole('button', { name: '文件', exact: true });
        await opener.click();
        await p.getByRole('menuitem', { name: '新建项目' }).click();
        return opener;
      },
    },
    {
      dialog: '新建本地项目',
      from: 'the sidebar\'s projects header',
      path: '/library',
      async open(p) {
        await sectionHeader(p, '项目').hover();
        const opener = sectionHeader(p, '项目').getByRole('button', { name: '新建项目' });
        await opener.click();
        return opener;
      },
    },
    {
      dialog: '新建本地项目',
      from: 'the projects page',
      path: '/projects',
      async open(p) {
        const opener = p.locator('.pp-btn', { hasText: '新建项目' });
        await opener.click();
        return opener;
      },
    },
    {
      dialog: '新建本地项目',
      from: 'the start page\'s project picker',
      path: '/discover',
      async open(p) {
        const opener = p.locator('.dp-proj-trigger');
        await opener.click();
        await p.getByRole('menuitem', { name: '新建项目' }).click();
        return opener;
      },
    },
    {
      dialog: '新建创作页',
      from: 'a project row of the sidebar',
      path: '/library',
      async open(p) {
        await folderRow(p, '乙').hover();
        const opener = folderRow(p, '乙').getByRole('button', { name: '新建创作页' });
        await opener.click();
        return opener;
      },
    },
    {
      dialog: '新建创作页',
      from: 'a project\'s view on the projects page',
      path: '/projects/folder-fb',
      async open(p) {
        const opener = p.locator('.pp-btn', { hasText: '新建创作页' });
        await opener.click();
        return opener;
      },
    },
  ];

  for (const way of ways) {
    test(`${way.dialog} from ${way.from}: Tab and Shift+Tab stay in it; each way of closing gives the focus back`, async ({ page }) => {
      await seedTree(page, { pinned: [], folders: [folder('fa', '甲'), folder('fb', '乙')], ungrouped: [item('u')] });
      await gotoTree(page, way.path);
      await treeReady(page);
      const d = page.getByRole('dialog', { name: way.dialog });
      const field = d.getByRole('textbox');
      for (const [i, [, close]] of closers.entries()) {
        const opener = await way.open(page);
        await expect(d).toBeVisible();
        await expect(field).toBeFocused();
        if (i === 0) {
          // More stops than the dialog has controls: the walk wraps round inside it.
          expect(await tabAround(page, way.dialog, 12, 'Tab')).toEqual([]);
          expect(await tabAround(page, way.dialog, 12, 'Shift+Tab')).toEqual([]);
        }
        await close(page, d);
        await expect(d).toHaveCount(0);
        await expect(opener).toBeFocused();
      }
    });
  }

  test('新建创作页: the keyboard walks into the project drop-down, chooses there and carries on from 更改', async ({ page }) => {
    await seedTree(page, { pinned: [], folders: [folder('fa', '甲'), folder('fb', '乙')], ungrouped: [item('u')] });
    await gotoTree(page, '/library');
    await treeReady(page);
    await openPageDialog(page, '甲');
    const d = pageDialog(page);
    const close = d.getByRole('button', { name: '关闭' });
    const name = d.getByPlaceholder('输入名称');
    const change = d.getByRole('button', { name: '更改' });
    const option = (label: string) => d.locator('.npm-dropdown').getByRole('option', { name: label });
    const cancel = d.getByRole('button', { name: '取消' });
    await expect(name).toBeFocused();
    for (const [key, focused] of [
      ['Shift+Tab', () => close],
      ['Shift+Tab', () => cancel],
      ['Tab', () => close],
      ['Tab', () => name],
      ['Tab', () => change],
      ['Enter', () => change],
      ['Tab', () => d.locator('.npm-dropdown').getByRole('button', { name: '新建项目' })],
      ['Tab', () => option('甲')],
      ['Tab', () => option('乙')],
      ['Enter', () => change],
    ] as const) {
      await page.keyboard.press(key);
      await expect(focused()).toBeFocused();
    }
    await expect(d.locator('.npm-dropdown')).toHaveCount(0);
    await expect(d.locator('.npm-project-name')).toHaveText('项目 乙');
    // the walk goes on from 更改 to the clear button after it
    await page.keyboard.press('Tab');
    await expect(d.getByRole('button', { name: '移出项目' })).toBeFocused();
  });
});
