"use strict";

// The viewer page: loads a document from the local server, builds the sidebar
// with the folder's documents and the heading tree, and searches within and
// across documents. Every change of document is a page load, so the window's
// history is the navigation history and search state travels in the URL.
(function () {
  const DEFAULT_FILE = "README.md";
  const MARKDOWN_NAME = /\.(md|markdown|mdown|mkd)$/i;
  const HAS_SCHEME = /^[A-Za-z]+:/;
  const NETWORK_PATH = /^([A-Za-z]+:)?\/\//;

  const query = new URLSearchParams(window.location.search);

  // Script state for this page load.
  const state = {
    allFiles: [],
    matches: [],
    current: -1,
    savedHTML: "", // the document before the first highlighting; "" when no search is active
    // The matches of a new search text have not been stepped through yet: its
    // first submit (Enter, magnifier) stays on the first match.
    fresh: false,
  };

  function currentFile() {
    return query.get("file") || DEFAULT_FILE;
  }

  function byId(id) {
    return document.getElementById(id);
  }

  function pageURL(params) {
    return "/?" + params.map(([key, value]) => key + "=" + encodeURIComponent(value)).join("&");
  }

  // fragment: a heading anchor to show once the document is in ("" for none).
  function openDocument(file, fragment) {
    window.location.href = pageURL([["file", file]]) + (fragment ? "#" + fragment : "");
  }

  function fragmentOf(target) {
    const hash = target.indexOf("#");
    return hash >= 0 ? target.slice(hash + 1) : "";
  }

  // Resolves a link or image target against the current document's folder.
  function resolveTarget(target, current) {
    target = target.replace(/\\/g, "/");
    current = current.replace(/\\/g, "/");
    const hash = target.indexOf("#");
    if (hash >= 0) target = target.slice(0, hash);
    const slash = current.lastIndexOf("/");
    const folder = slash >= 0 ? current.slice(0, slash) : "";
    let base;
    if (target.startsWith("/")) {
      base = target.slice(1);
    } else {
      base = folder ? folder + "/" + target : target;
    }
    // A document named by an absolute path keeps its targets absolute.
    const absolute = current.startsWith("/") && !target.startsWith("/");
    const kept = [];
    for (const element of base.split("/")) {
      if (element === "" || element === ".") continue;
      if (element === "..") {
        kept.pop();
        continue;
      }
      kept.push(element);
    }
    return (absolute ? "/" : "") + kept.join("/");
  }

  function linkLeftAlone(href) {
    return href === "" || href.startsWith("#") || NETWORK_PATH.test(href) || HAS_SCHEME.test(href);
  }

  function imageLeftAlone(src) {
    return src === "" || NETWORK_PATH.test(src) || HAS_SCHEME.test(src);
  }

  // Images are rewritten once per load; the saved search copy keeps the
  // rewritten sources, so a re-rendered document needs no second pass.
  function rewriteImages(viewer, file) {
    for (const img of viewer.querySelectorAll("img")) {
      const src = img.getAttribute("src") || "";
      if (imageLeftAlone(src)) continue;
      const resolved = resolveTarget(src, file);
      if (resolved !== "") img.setAttribute("src", "/api/file?file=" + encodeURIComponent(resolved));
    }
  }

  const EXTERNAL = /^https?:\/\//i;

  // Web links open outside the viewer (the window hands them to the default
  // browser), so the viewer is never replaced by another site.
  function markExternalLinks(viewer) {
    for (const link of viewer.querySelectorAll("a[href]")) {
      if (!EXTERNAL.test(link.getAttribute("href") || "")) continue;
      link.setAttribute("target", "_blank");
      link.setAttribute("rel", "noopener noreferrer");
    }
  }

  // List items that begin with a checkbox are tasks: the box takes the bullet's place.
  function markTaskItems(viewer) {
    for (const box of viewer.querySelectorAll("li > input[type=checkbox]:first-child")) {
      box.parentElement.classList.add("task-list-item");
      box.parentElement.parentElement.classList.add("contains-task-list");
    }
  }

  // GitHub's anchor for a heading text: lower case, punctuation dropped, each
  // space a hyphen.
  function githubSlug(text) {
    return text
      .trim()
      .toLowerCase()
      .replace(/[^\p{L}\p{M}\p{N}\p{Pc} -]/gu, "")
      .replace(/ /g, "-");
  }

  // Every heading also carries GitHub's anchor, so links written for GitHub
  // (#configuration, doc.md#configuration) find it; the heading's own id stays
  // for the heading tree.
  function addSlugAnchors(viewer) {
    const used = new Map();
    for (const heading of viewer.querySelectorAll("h1, h2, h3, h4, h5, h6")) {
      const base = githubSlug(heading.textContent);
      const count = used.get(base) || 0;
      used.set(base, count + 1);
      const slug = count === 0 ? base : base + "-" + count;
      if (slug === "" || document.getElementById(slug)) continue;
      const anchor = document.createElement("a");
      anchor.className = "heading-anchor";
      anchor.id = slug;
      anchor.setAttribute("aria-hidden", "true");
      heading.insertBefore(anchor, heading.firstChild);
    }
  }

  function scrollToFragment() {
    const hash = window.location.hash.slice(1);
    if (hash === "") return;
    let id = hash;
    try {
      id = decodeURIComponent(hash);
    } catch (error) {
      // Not percent-encoded: use as is.
    }
    const target = document.getElementById(id);
    if (target) target.scrollIntoView({ block: "start" });
  }

  // Links are handled by delegation, so they keep working after a search
  // replaces the document's nodes.
  function handleDocumentClick(event) {
    const link = event.target.closest ? event.target.closest("a[href]") : null;
    if (!link || !byId("viewer").contains(link)) return;
    const href = link.getAttribute("href") || "";
    if (linkLeftAlone(href)) return;
    const resolved = resolveTarget(href, currentFile());
    if (resolved !== "" && MARKDOWN_NAME.test(resolved)) {
      event.preventDefault();
      openDocument(resolved, fragmentOf(href));
    }
  }

  function showDocumentError(viewer, message) {
    if (!viewer) return;
    viewer.textContent = "";
    const line = document.createElement("p");
    line.style.color = "red";
    line.textContent = "エラー: " + message;
    viewer.appendChild(line);
  }

  function documentErrorText(status, file) {
    if (status === 413) return "ファイルが大きすぎます (16 MB まで表示できます)";
    if (status === 422) return "文書の構造が複雑すぎるため表示できません";
    if (status === 503) return "サーバーが混み合っています。しばらくしてから更新してください";
    return "ファイルが見つかりません: " + file;
  }

  async function loadDocument(file) {
    const viewer = byId("viewer");
    let shown = false;
    try {
      if (!viewer) throw new Error("ビューア要素が見つかりません");
      const response = await fetch("/api/markdown?file=" + encodeURIComponent(file));
      if (!response.ok) throw new Error(documentErrorText(response.status, file));
      const data = await response.json();
      state.savedHTML = "";
      viewer.innerHTML = typeof data.html === "string" ? data.html : "";
      shown = true;
      rewriteImages(viewer, file);
      markExternalLinks(viewer);
      markTaskItems(viewer);
      const headings = collectHeadingTree(viewer);
      addSlugAnchors(viewer);
      await buildSidebar(file, headings);
      scrollToFragment();
      return true;
    } catch (error) {
      showDocumentError(viewer, error.message);
      // The folder's documents stay reachable from the sidebar.
      if (!shown) await buildSidebar(file, { children: [] }, true);
      return false;
    }
  }

  // Gives every heading an id and nests the headings by level.
  function collectHeadingTree(viewer) {
    const root = { level: 0, children: [] };
    const stack = [root];
    viewer.querySelectorAll("h1, h2, h3, h4, h5, h6").forEach((heading, index) => {
      if (!heading.id) heading.id = "heading-" + index;
      const node = {
        level: Number(heading.tagName.charAt(1)),
        id: heading.id,
        text: heading.textContent.trim(),
        children: [],
      };
      while (stack.length > 1 && stack[stack.length - 1].level >= node.level) stack.pop();
      stack[stack.length - 1].children.push(node);
      stack.push(node);
    });
    return root;
  }

  function marker(symbol) {
    const span = document.createElement("span");
    span.className = "marker";
    span.textContent = symbol;
    return span;
  }

  function scrollToHeading(id) {
    const heading = document.getElementById(id);
    if (heading) heading.scrollIntoView({ behavior: "smooth", block: "start" });
  }

  function headingText(node) {
    const text = document.createElement("span");
    text.className = "heading-text";
    text.textContent = node.text;
    text.addEventListener("click", (event) => {
      // Scrolls without opening or closing the item.
      event.preventDefault();
      event.stopPropagation();
      scrollToHeading(node.id);
    });
    return text;
  }

  function renderHeadingNodes(nodes) {
    const list = document.createElement("div");
    list.className = "heading-tree";
    for (const node of nodes) {
      if (node.children.length > 0) {
        const item = document.createElement("details");
        item.className = "heading-item";
        item.open = node.level <= 2;
        const summary = document.createElement("summary");
        summary.appendChild(marker("▲"));
        summary.appendChild(headingText(node));
        item.appendChild(summary);
        item.appendChild(renderHeadingNodes(node.children));
        list.appendChild(item);
      } else {
        const leaf = document.createElement("div");
        leaf.className = "tree-leaf heading-item";
        leaf.appendChild(marker("●"));
        leaf.appendChild(headingText(node));
        list.appendChild(leaf);
      }
    }
    return list;
  }

  function fileEntry(name, target, isCurrent, headings) {
    const item = document.createElement("details");
    item.className = "file-entry";
    const summary = document.createElement("summary");
    summary.appendChild(marker("○"));
    const label = document.createElement("span");
    label.className = "file-name";
    label.textContent = name;
    summary.appendChild(label);
    item.appendChild(summary);
    label.addEventListener("click", (event) => {
      // The name opens its document; it never folds the entry.
      event.preventDefault();
      if (!isCurrent) openDocument(target, "");
    });
    if (isCurrent) {
      item.open = true;
      item.classList.add("active-file");
      if (headings.children.length > 0) item.appendChild(renderHeadingNodes(headings.children));
    }
    return item;
  }

  // The folder part of a document name, with its trailing '/' ("" for none).
  function folderOf(file) {
    const slash = file.lastIndexOf("/");
    return slash >= 0 ? file.slice(0, slash + 1) : "";
  }

  async function fetchList(file) {
    const response = await fetch("/api/list?file=" + encodeURIComponent(file));
    if (!response.ok) throw new Error("ファイル一覧の取得に失敗しました");
    const data = await response.json();
    return Array.isArray(data.files) ? data.files : [];
  }

  // The list names the documents of the current document's folder; they are
  // addressed through that folder, so documents in sub-folders work too.
  // afterError: the document could not be shown; a folder that cannot be listed
  // falls back to the start folder's documents.
  async function buildSidebar(file, headings, afterError) {
    const container = byId("sidebar-tree") || byId("toc");
    try {
      let folder = folderOf(file.replace(/\\/g, "/"));
      let names;
      try {
        names = await fetchList(file);
      } catch (error) {
        if (!afterError) throw error;
        folder = "";
        names = await fetchList("");
      }
      state.allFiles = names.map((name) => folder + name);
      if (!container) return;
      container.textContent = "";
      names.forEach((name, i) => {
        const target = state.allFiles[i];
        container.appendChild(fileEntry(name, target, target === file, headings));
      });
    } catch (error) {
      if (!container) return;
      container.textContent = "";
      const line = document.createElement("div");
      line.className = "sidebar-error";
      line.style.color = "#ff3333";
      line.style.fontSize = "12px";
      line.textContent = "エラー: " + error.message;
      container.appendChild(line);
    }
  }

  // ---- Search ----

  function escapeHTML(text) {
    return text
      .replace(/&/g, "&amp;")
      .replace(/</g, "&lt;")
      .replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;")
      .replace(/'/g, "&#039;");
  }

  function escapeRegExp(text) {
    return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  }

  // Offsets in the escaped text that fall between two characters of the
  // original, so a match never starts or ends inside an entity.
  function characterBoundaries(text) {
    const bounds = new Set([0]);
    let offset = 0;
    for (const ch of text) {
      offset += escapeHTML(ch).length;
      bounds.add(offset);
    }
    return bounds;
  }

  function textNodesOf(root) {
    const nodes = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode(node) {
        const parent = node.parentElement;
        return parent && parent.closest("script, style")
          ? NodeFilter.FILTER_REJECT
          : NodeFilter.FILTER_ACCEPT;
      },
    });
    while (walker.nextNode()) nodes.push(walker.currentNode);
    return nodes;
  }

  // Wraps every match in the node in a mark element; false when none.
  function highlightNode(node, pattern) {
    const escaped = escapeHTML(node.nodeValue);
    const bounds = characterBoundaries(node.nodeValue);
    let html = "";
    let last = 0;
    let found = false;
    pattern.lastIndex = 0;
    let match;
    while ((match = pattern.exec(escaped)) !== null) {
      const start = match.index;
      const end = start + match[0].length;
      if (match[0].length === 0) {
        pattern.lastIndex++;
        continue;
      }
      if (!bounds.has(start) || !bounds.has(end)) {
        pattern.lastIndex = start + 1;
        continue;
      }
      html += escaped.slice(last, start) + '<mark class="search-highlight">' + match[0] + "</mark>";
      last = end;
      found = true;
    }
    if (!found) return false;
    html += escaped.slice(last);
    const holder = document.createElement("span");
    holder.innerHTML = html;
    const fragment = document.createDocumentFragment();
    while (holder.firstChild) fragment.appendChild(holder.firstChild);
    node.parentNode.replaceChild(fragment, node);
    return true;
  }

  const search = {
    input: null,
    status: null,
    prev: null,
    next: null,
    all: null,
  };

  function searchAllTicked() {
    return Boolean(search.all && search.all.checked);
  }

  function updateStatus(text) {
    const count = state.matches.length;
    let message = "";
    let enabled;
    if (count > 0) {
      message = state.current + 1 + " / " + count;
      enabled = true;
    } else {
      message = text.trim() === "" ? "" : "見つかりませんでした";
      enabled = searchAllTicked();
    }
    if (search.status) search.status.textContent = message;
    if (search.prev) search.prev.disabled = !enabled;
    if (search.next) search.next.disabled = !enabled;
  }

  function setCurrentMatch(index) {
    state.current = index;
    state.matches.forEach((mark, i) => {
      mark.classList.toggle("search-highlight-active", i === index);
    });
    const active = state.matches[index];
    if (active) active.scrollIntoView({ behavior: "smooth", block: "center" });
  }

  function runSearch(text) {
    const viewer = byId("viewer");
    if (!viewer) return;
    if (state.savedHTML !== "") {
      viewer.innerHTML = state.savedHTML;
    } else {
      state.savedHTML = viewer.innerHTML;
    }
    state.matches = [];
    state.current = -1;
    if (text.trim() === "") {
      state.savedHTML = "";
      updateStatus(text);
      return;
    }
    const pattern = new RegExp(escapeRegExp(escapeHTML(text)), "gi");
    const nodes = textNodesOf(viewer);
    for (let i = nodes.length - 1; i >= 0; i--) highlightNode(nodes[i], pattern);
    state.matches = Array.from(viewer.querySelectorAll("mark.search-highlight"));
    if (state.matches.length > 0) setCurrentMatch(0);
    state.fresh = state.matches.length > 0;
    updateStatus(text);
  }

  function startDocument() {
    return query.get("from") || query.get("file") || DEFAULT_FILE;
  }

  function continueInOtherDocument(direction) {
    const text = search.input ? search.input.value : "";
    if (text.trim() === "") return;
    if (state.allFiles.length < 2) return;
    const index = state.allFiles.indexOf(currentFile());
    if (index < 0) return;
    const count = state.allFiles.length;
    const step = direction === "prev" ? count - 1 : 1;
    const target = state.allFiles[(index + step) % count];
    const start = startDocument();
    if (target === start) {
      window.alert("すべてのドキュメントを検索しましたが、これ以上の一致は見つかりませんでした。");
      window.location.href = pageURL([
        ["file", start],
        ["q", text],
        ["searchAll", "false"],
      ]);
      return;
    }
    window.location.href = pageURL([
      ["file", target],
      ["q", text],
      ["searchAll", "true"],
      ["dir", direction],
      ["from", start],
    ]);
  }

  // Enter and the magnifier: a new search first shows its first match, then
  // steps on like "次へ".
  function submitSearch() {
    if (state.fresh) {
      state.fresh = false;
      setCurrentMatch(0);
      updateStatus(search.input.value);
      return;
    }
    nextMatch();
  }

  function nextMatch() {
    state.fresh = false;
    const count = state.matches.length;
    if (searchAllTicked() && (count === 0 || state.current === count - 1)) {
      continueInOtherDocument("next");
      return;
    }
    if (count === 0) return;
    setCurrentMatch((state.current + 1) % count);
    updateStatus(search.input.value);
  }

  function previousMatch() {
    state.fresh = false;
    const count = state.matches.length;
    if (searchAllTicked() && (count === 0 || state.current === 0)) {
      continueInOtherDocument("prev");
      return;
    }
    if (count === 0) return;
    setCurrentMatch((state.current - 1 + count) % count);
    updateStatus(search.input.value);
  }

  function setupSearch() {
    search.input = byId("search-input");
    search.status = byId("search-status");
    search.prev = byId("search-prev");
    search.next = byId("search-next");
    search.all = byId("search-all-files");
    if (!search.input) return;
    search.input.addEventListener("input", () => runSearch(search.input.value));
    search.input.addEventListener("keydown", (event) => {
      // 229: the Enter that ends an input method's composition, which some
      // engines report after the composition has ended.
      if (event.key === "Enter" && !event.isComposing && event.keyCode !== 229) {
        event.preventDefault();
        submitSearch();
      }
    });
    const submit = byId("search-submit-btn");
    if (submit) submit.addEventListener("click", submitSearch);
    if (search.next) search.next.addEventListener("click", nextMatch);
    if (search.prev) search.prev.addEventListener("click", previousMatch);
    if (search.all) search.all.addEventListener("change", () => updateStatus(search.input.value));
  }

  // A search carried in the URL: applied once the document and its list are in.
  function applySearchFromURL() {
    const text = query.get("q");
    if (text === null || !search.input) return;
    const searchAll = query.get("searchAll") === "true";
    const direction = query.get("dir") === "prev" ? "prev" : "next";
    if (searchAll && search.all) search.all.checked = true;
    search.input.value = text;
    runSearch(text);
    state.fresh = false;  // arrived at a match by stepping
    if (state.matches.length === 0) {
      if (searchAll) continueInOtherDocument(direction);
      return;
    }
    if (direction === "prev") {
      setCurrentMatch(state.matches.length - 1);
      updateStatus(text);
    }
  }

  // ---- Menu bar ----

  function on(id, handler) {
    const element = byId(id);
    if (element) element.addEventListener("click", handler);
  }

  function setupMenu() {
    on("menu-back", () => window.history.back());
    on("menu-forward", () => window.history.forward());
    on("menu-reload", () => window.location.reload());
    on("menu-print", () => window.print());
    const modal = byId("about-modal");
    if (!modal) return;
    on("menu-about", (event) => {
      event.preventDefault();
      modal.hidden = false;
    });
    const close = modal.querySelector(".close-btn");
    if (close) close.addEventListener("click", () => (modal.hidden = true));
    modal.addEventListener("click", (event) => {
      if (event.target === modal) modal.hidden = true;
    });
  }

  async function start() {
    document.addEventListener("contextmenu", (event) => event.preventDefault());
    const viewer = byId("viewer");
    if (viewer) viewer.addEventListener("click", handleDocumentClick);
    const loading = loadDocument(currentFile());
    setupSearch();
    setupMenu();
    if (await loading) applySearchFromURL();
  }

  // For the browser tests: the pure helpers, without side effects.
  window.pagelampViewer = { resolveTarget, escapeHTML, githubSlug };

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
