/*
 * Holds the whole web page as one string literal and hands it out through a single function. In
 * the page, the colour and pager buttons change one state object and then call search(), which
 * asks /api/search and redraws the facets, grid, status line and pager from the reply. A click on
 * a tile calls showImage, which reads /api/images/KEY and, when the picture is a section,
 * /api/images/KEY/similar. The upload form posts its file, or else its text, to /api/similar and
 * fills the same list of nearest shapes. Values from the replies are placed as text and
 * attributes, not parsed as HTML.
 */
#include "ServePage.h"

namespace plm_cli {

namespace {

// Facets are toggle buttons, pictures are buttons: everything is reached
// with Tab and chosen with Enter or Space; the layout is one column on a
// phone and a grid on anything wider.
constexpr const char* kPage = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>plmimage catalogue</title>
<style>
  :root { font-family: system-ui, sans-serif; color: #1d2329; background: #f6f7f8; }
  body { margin: 0; }
  header { background: #24313d; color: #fff; padding: 0.6rem 1rem; }
  header h1 { font-size: 1.1rem; margin: 0; font-weight: 600; }
  header p { margin: 0.2rem 0 0; font-size: 0.8rem; opacity: 0.8; word-break: break-all; }
  main { display: grid; grid-template-columns: 15rem 1fr; gap: 1rem; padding: 1rem; }
  @media (max-width: 700px) { main { grid-template-columns: 1fr; padding: 0.5rem; } }
  section, aside { background: #fff; border: 1px solid #d5dade; border-radius: 6px; padding: 0.75rem; min-width: 0; }
  h2 { font-size: 1rem; margin: 0 0 0.5rem; }
  #facets { display: flex; flex-wrap: wrap; gap: 0.3rem; }
  #facets button { border: 1px solid #9aa5ae; background: #fff; border-radius: 999px; padding: 0.25rem 0.6rem;
    font: inherit; font-size: 0.85rem; cursor: pointer; }
  #facets button[aria-pressed="true"] { background: #24313d; color: #fff; border-color: #24313d; }
  button:focus-visible, input:focus-visible, textarea:focus-visible { outline: 3px solid #e08a00; outline-offset: 2px; }
  label { display: block; font-size: 0.85rem; margin: 0.6rem 0 0.2rem; }
  input[type=number] { width: 4.5rem; font: inherit; }
  textarea { width: 100%; box-sizing: border-box; min-height: 4rem; font: 0.8rem monospace; }
  #status { font-size: 0.85rem; color: #4a5560; margin: 0 0 0.5rem; }
  #grid, #nearest { display: grid; grid-template-columns: repeat(auto-fill, minmax(9.5rem, 1fr)); gap: 0.5rem;
    list-style: none; margin: 0; padding: 0; }
  .tile { display: block; width: 100%; text-align: left; border: 1px solid #d5dade; border-radius: 4px; background: #fff;
    padding: 0.3rem; font: inherit; cursor: pointer; }
  .tile img { display: block; width: 100%; height: 8rem; object-fit: contain; background: #eef0f2; }
  .tile .path { display: block; font-size: 0.75rem; overflow-wrap: anywhere; margin-top: 0.2rem; }
  .bar { display: block; height: 0.35rem; background: #e4e7ea; border-radius: 2px; margin-top: 0.25rem; }
  .bar span { display: block; height: 100%; background: #2f7d4a; border-radius: 2px; }
  .pager { display: flex; gap: 0.5rem; align-items: center; margin-top: 0.6rem; font-size: 0.85rem; }
  .pager button, #upload button, #close { font: inherit; padding: 0.25rem 0.7rem; }
  #detail[hidden] { display: none; }
  #detail { margin-top: 1rem; }
  #detail img.large { max-width: 100%; height: auto; background: #eef0f2; }
  #detail table { border-collapse: collapse; font-size: 0.85rem; margin: 0.5rem 0; }
  #detail td, #detail th { border-bottom: 1px solid #e4e7ea; padding: 0.15rem 0.6rem 0.15rem 0; text-align: left; }
  .distance { font-size: 0.75rem; color: #4a5560; }
  .error { color: #a11; }
</style>
</head>
<body>
<header><h1>plmimage catalogue</h1><p id="catalogue"></p></header>
<main>
  <aside>
    <h2>Colours</h2>
    <div id="facets" role="group" aria-label="Main colours"></div>
    <label for="least">Least share of each chosen colour (%)</label>
    <input id="least" type="number" min="0" max="100" value="1">
    <form id="upload">
      <h2 style="margin-top:1rem">Nearest shapes</h2>
      <label for="picture">A section picture (PNG)</label>
      <input id="picture" type="file" accept="image/png,image/jpeg">
      <label for="wkt">or a section as WKT or GeoJSON</label>
      <textarea id="wkt" placeholder="POLYGON ((0 0, 40 0, 40 10, 0 10, 0 0))"></textarea>
      <button type="submit">Find nearest shapes</button>
    </form>
  </aside>
  <div>
    <section aria-labelledby="results-title">
      <h2 id="results-title">Pictures</h2>
      <p id="status" role="status"></p>
      <ul id="grid"></ul>
      <div class="pager"><button id="previous" type="button">Previous</button><span id="pageinfo"></span>
        <button id="next" type="button">Next</button></div>
    </section>
    <section id="detail" hidden aria-live="polite">
      <button id="close" type="button" style="float:right">Close</button>
      <h2 id="detail-title">Picture</h2>
      <div id="detail-body"></div>
      <h2 id="nearest-title" hidden>Nearest shapes</h2>
      <ul id="nearest"></ul>
    </section>
  </div>
</main>
<script>
"use strict";
const state = { chosen: [], page: 1, pages: 1 };
const $ = (id) => document.getElementById(id);

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
  for (const child of children) node.append(child);
  return node;
}

async function getJson(url, options) {
  const response = await fetch(url, options);
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

function tile(key, file, share, note) {
  const button = element("button", { type: "button", class: "tile", "data-key": String(key), "data-file": file });
  button.append(element("img", { src: "/api/images/" + key + "/thumbnail", alt: "", loading: "lazy" }));
  if (share !== undefined) {
    const bar = element("span", { class: "bar", title: share + "%" }, element("span", {}));
    bar.firstChild.style.width = Math.max(0, Math.min(100, share)) + "%";
    button.append(bar);
  }
  button.append(element("span", { class: "path", title: file }, file.split("/").pop()));
  if (note) button.append(element("span", { class: "distance" }, note));
  button.addEventListener("click", () => showImage(key));
  return element("li", {}, button);
}

async function search() {
  const least = Math.max(0, Math.min(100, parseInt($("least").value, 10) || 0));
  const query = new URLSearchParams();
  for (const name of state.chosen) query.append("colour", name + ":" + least);
  query.set("page", String(state.page));
  try {
    const found = await getJson("/api/search?" + query);
    $("catalogue").textContent = found.catalogue;
    const facets = $("facets");
    // Drawn anew: the focus stays on the colour it was on.
    const focused = facets.contains(document.activeElement) ? document.activeElement.dataset.name : null;
    facets.replaceChildren(...found.facets.map((facet) => {
      const button = element("button", { type: "button", "data-name": facet.name,
        "aria-pressed": String(state.chosen.includes(facet.name)) }, facet.name + " ",
        element("span", { class: "count" }, String(facet.count)));
      button.addEventListener("click", () => {
        state.chosen = state.chosen.includes(facet.name) ? state.chosen.filter((n) => n !== facet.name)
                                                         : state.chosen.concat([facet.name]);
        state.page = 1;
        search();
      });
      return button;
    }));
    if (focused) facets.querySelector('button[data-name="' + CSS.escape(focused) + '"]')?.focus();
    const first = found.colours.length ? found.colours[0].name : null;
    $("grid").replaceChildren(...found.results.map((r) => tile(r.key, r.file, first ? r.shares[first] : undefined)));
    state.pages = Math.max(1, found.pages);
    $("status").textContent = found.total + (found.total === 1 ? " picture" : " pictures") +
      (found.colours.length ? " with " + found.colours.map((c) => c.name + " " + c.at_least + "%+").join(", ") : "");
    $("status").dataset.total = String(found.total);
    $("pageinfo").textContent = "page " + found.page + " of " + state.pages;
    $("previous").disabled = state.page <= 1;
    $("next").disabled = state.page >= state.pages;
  } catch (error) {
    $("status").textContent = error.message;
  }
}

function showNearest(found) {
  $("nearest-title").hidden = false;
  $("nearest").replaceChildren(...found.results.map((r) => tile(r.key, r.file, undefined, r.distance.toFixed(6))));
}

async function showImage(key) {
  state.opened = key;
  const detail = $("detail");
  detail.hidden = false;
  $("nearest-title").hidden = true;
  $("nearest").replaceChildren();
  try {
    const image = await getJson("/api/images/" + key);
    $("detail-title").textContent = image.file.split("/").pop();
    const body = [element("p", { class: "path" }, image.file)];
    if (image.error) body.push(element("p", { class: "error" }, image.error));
    else {
      body.push(element("img", { class: "large", src: "/api/images/" + key + "/thumbnail?size=large",
        alt: "Preview of " + image.file }));
      body.push(element("p", {}, image.width + " × " + image.height + " pixels"));
      const main = image.main_colours.map((c) => c.name + (c.percent === null ? "" : " " + c.percent + "%"));
      body.push(element("p", {}, "Main colours: " + (main.join(", ") || "none")));
      const table = element("table", { "aria-label": "Colour counts" },
        element("tr", {}, element("th", {}, "Colour"), element("th", {}, "Pixels")));
      for (const count of image.colour_counts)
        table.append(element("tr", {}, element("td", {}, count.name), element("td", {}, String(count.count))));
      body.push(table);
    }
    $("detail-body").replaceChildren(...body);
    if (image.section) showNearest(await getJson("/api/images/" + key + "/similar"));
  } catch (error) {
    $("detail-body").replaceChildren(element("p", { class: "error" }, error.message));
  }
  $("close").focus();
}

$("upload").addEventListener("submit", async (event) => {
  event.preventDefault();
  const file = $("picture").files[0];
  const body = file ? file : $("wkt").value;
  $("detail").hidden = false;
  $("detail-title").textContent = "Uploaded section";
  $("detail-body").replaceChildren();
  $("nearest-title").hidden = true;
  $("nearest").replaceChildren();
  try {
    showNearest(await getJson("/api/similar", { method: "POST", body }));
  } catch (error) {
    $("nearest-title").hidden = true;
    $("nearest").replaceChildren();
    $("detail-body").replaceChildren(element("p", { class: "error" }, error.message));
  }
});
function closeDetail() {
  $("detail").hidden = true;
  // Back to the picture's tile (the grid may have been drawn again since).
  const tile = document.querySelector('.tile[data-key="' + state.opened + '"]');
  if (tile) tile.focus();
}
$("close").addEventListener("click", closeDetail);
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && !$("detail").hidden) closeDetail();
});
$("least").addEventListener("change", () => { state.page = 1; search(); });
$("previous").addEventListener("click", () => { state.page = Math.max(1, state.page - 1); search(); });
$("next").addEventListener("click", () => { state.page = Math.min(state.pages, state.page + 1); search(); });
search();
</script>
</body>
</html>
)page";

}  // namespace

// The page's script leans on the server's JSON replies in ways that a change on either side must
// keep. It parses the body before it looks at the status, so a failed request must answer JSON
// too, with its reason in `error`; otherwise the reader sees a parsing message. A search sends one
// `colour` for each chosen facet: red and blue at a least share of 5 on page 1 give
// colour=red%3A5&colour=blue%3A5&page=1. The share is held to 0 to 100, and an empty box counts as
// 0. The bar on a tile shows the share of the first entry in the reply's `colours`.
const std::string& servePage() {
  // Built on the first call and kept until the program ends. The language makes other threads that
  // arrive during that first call wait for it, so no lock is needed here. The copy stops at the
  // first null character, so the literal must hold none. Its delimiter is the word page because
  // the text itself has a closing bracket followed by a double quote, as at the end of the sample
  // POLYGON in the text box, which would end a raw literal without a delimiter. An edit to the
  // page must not bring in the bracket, that word and a quote in a row.
  static const std::string page = kPage;
  // A reference to the one shared string, so a request costs no copy here. The string does not
  // change once it is built, so several threads may read it at the same time. It is destroyed with
  // the other static objects at exit, so nothing that still runs then may use the reference. The
  // text is the same for each request: what depends on the catalogue, its name included, arrives
  // with the search that the script runs once as it loads.
  return page;
}

}  // namespace plm_cli
