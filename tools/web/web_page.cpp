/*
 * Builds the dashboard as one HTML document with its data inside, so the first view needs no
 * further request for data. page_html puts a JSON object between kHead and kTail; the script in
 * kTail parses it into D and draws the fleet table, the track and the plots from it. After that
 * the script listens on /api/events, merges what arrives into D and draws everything again. The
 * constants and the JSON are tied by name: element ids, the keys fleet, imei and records, and the
 * column names that web_json writes.
 */
#include "web_page.h"

#include "web_json.h"

namespace web {
namespace {

// Ends inside the open data element, which kTail closes first; its type application/json keeps the
// browser from running the content. The script finds fleet-rows, status, box-title, track and
// plots by id and sets classes the styles use, such as stale and shown, so a rename has to be made
// in both constants. The table headings stand in the order in which renderFleet adds its cells.
// renderTrack takes its drawing size from the width and height of the track svg, while renderPlots
// creates its own svgs with sizes set in the script.
const char kHead[] = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>iot fleet</title>
<style>
body{font:14px/1.4 system-ui,sans-serif;margin:16px 24px;color:#222;background:#fafafa}
h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:18px 0 6px}
table{border-collapse:collapse;background:#fff}th,td{padding:4px 10px;border-bottom:1px solid #ddd;text-align:left}
th{background:#eee}tr.stale td{color:#999}tr.stale td.state{color:#b00;font-weight:bold}
tr.shown td{background:#eef5ff}td.alarms.on{color:#b00;font-weight:bold}
.panels{display:flex;flex-wrap:wrap;gap:16px}.panel{background:#fff;border:1px solid #ddd;padding:8px}
svg text{font:11px system-ui,sans-serif;fill:#555}.grid{stroke:#eee}.line{fill:none;stroke-width:1.6}
#track-line{fill:none;stroke:#1565c0;stroke-width:2}#status{color:#777;font-size:12px}
</style></head><body>
<h1>Fleet</h1><div id="status">loading</div>
<table id="fleet"><thead><tr><th>IMEI</th><th>last seen</th><th>pack</th><th>lock</th><th>alarms</th><th>state</th></tr></thead>
<tbody id="fleet-rows"></tbody></table>
<h2 id="box-title"></h2>
<div class="panels"><div class="panel"><svg id="track" width="520" height="420"></svg></div>
<div class="panel" id="plots"></div></div>
<script id="data" type="application/json">)HTML";

// D is the page's state. An update replaces D.fleet, and merge() appends new records array by
// array, so index i means the same record in each array. renderFleet also runs every 5 s, because
// ages and staleness change without new data; isStale repeats fleet_json's test with the browser's
// clock. Positions are in millionths of a degree: renderTrack shrinks east-west distances by the
// cosine of the middle latitude (by half at 60 degrees) and uses one scale for both axes.
// renderPlots skips nulls and widens a flat series by 1 each way, or Y() would divide by zero.
const char kTail[] = R"HTML(</script>
<script>
'use strict';
const D = JSON.parse(document.getElementById('data').textContent);
const NS = 'http://www.w3.org/2000/svg';
const PLOTS = [
  {id: 'plot-voltage', key: 'pack_voltage_mv', label: 'pack voltage', unit: 'mV', color: '#2e7d32'},
  {id: 'plot-charge', key: 'pack_charge_pct', label: 'pack charge', unit: '%', color: '#f9a825'},
  {id: 'plot-speed', key: 'speed', label: 'speed', unit: '', color: '#6a1b9a'},
  {id: 'plot-signal', key: 'csq', label: 'signal (CSQ)', unit: '', color: '#c62828'},
];
function el(name, attrs, parent) {
  const e = document.createElementNS(NS, name);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}
function text(parent, x, y, s, anchor) {
  const t = el('text', {x: x, y: y, 'text-anchor': anchor || 'start'}, parent);
  t.textContent = s;
  return t;
}
function clock(us) { return new Date(us / 1000).toLocaleTimeString('en-GB'); }
function ago(us) {
  const s = Math.max(0, Math.round(Date.now() - us / 1000) / 1000);
  return s < 120 ? Math.round(s) + ' s ago' : s < 7200 ? Math.round(s / 60) + ' min ago' : Math.round(s / 3600) + ' h ago';
}
function isStale(b) { return Date.now() * 1000 - b.last_seen_us > b.stale_after_s * 1e6; }
function alarmText(a) {
  if (a === null || a === undefined) return '-';
  const w = [];
  if (a & 1) w.push('fall');
  if (a & 2) w.push('moved while locked');
  return w.length ? w.join(', ') : 'none';
}
function cell(tr, cls, value, s) {
  const td = document.createElement('td');
  td.className = cls;
  if (value !== undefined) td.dataset.value = value === null ? '' : value;
  td.textContent = s;
  tr.appendChild(td);
  return td;
}
function renderFleet() {
  const body = document.getElementById('fleet-rows');
  body.textContent = '';
  for (const b of D.fleet) {
    const r = b.last || {};
    const tr = document.createElement('tr');
    tr.dataset.imei = b.imei;
    const stale = isStale(b);
    tr.className = (stale ? 'stale' : '') + (b.imei === D.imei ? ' shown' : '');
    const a = document.createElement('a');
    a.href = '/?imei=' + b.imei;
    a.textContent = b.imei;
    cell(tr, 'imei').appendChild(a);
    cell(tr, 'seen', b.last_seen_us, clock(b.last_seen_us) + ' (' + ago(b.last_seen_us) + ')');
    const v = r.pack_voltage_mv, c = r.pack_charge_pct;
    const td = cell(tr, 'pack', undefined, (v == null ? '-' : (v / 1000).toFixed(2) + ' V') + ' ' + (c == null ? '-' : c + ' %'));
    td.dataset.voltage = v == null ? '' : v;
    td.dataset.charge = c == null ? '' : c;
    cell(tr, 'lock', r.motor_locked, r.motor_locked == null ? '-' : r.motor_locked ? 'locked' : 'free');
    const al = cell(tr, 'alarms', r.alarms, alarmText(r.alarms));
    if (r.alarms) al.className += ' on';
    cell(tr, 'state', stale ? 'stale' : 'live', stale ? 'stale' : 'live');
    body.appendChild(tr);
  }
  document.getElementById('status').textContent = D.fleet.length + ' boxes, updated ' + clock(Date.now() * 1000);
}
function renderTrack() {
  const svg = document.getElementById('track');
  svg.textContent = '';
  const W = +svg.getAttribute('width'), H = +svg.getAttribute('height'), M = 24;
  el('rect', {x: 0, y: 0, width: W, height: H, fill: '#f4f7f4'}, svg);
  const R = D.records, pts = [];
  if (R) for (let i = 0; i < R.id.length; i++)
    if (R.lat_e6[i] !== null && R.lon_e6[i] !== null) pts.push([R.lat_e6[i], R.lon_e6[i]]);
  if (!pts.length) { text(svg, W / 2, H / 2, 'no positions', 'middle'); return; }
  let la0 = Infinity, la1 = -Infinity, lo0 = Infinity, lo1 = -Infinity;
  for (const [la, lo] of pts) { la0 = Math.min(la0, la); la1 = Math.max(la1, la); lo0 = Math.min(lo0, lo); lo1 = Math.max(lo1, lo); }
  const k = Math.cos((la0 + la1) / 2e6 * Math.PI / 180);   // metres east per metre north at this latitude
  const spanX = Math.max((lo1 - lo0) * k, 1), spanY = Math.max(la1 - la0, 1);
  const s = Math.min((W - 2 * M) / spanX, (H - 2 * M) / spanY);
  const ox = (W - spanX * s) / 2, oy = (H - spanY * s) / 2;
  const xy = p => [(ox + (p[1] - lo0) * k * s).toFixed(1), (H - oy - (p[0] - la0) * s).toFixed(1)];
  const line = el('polyline', {id: 'track-line', points: pts.map(p => xy(p).join(',')).join(' ')}, svg);
  line.dataset.positions = pts.map(p => p[0] + ',' + p[1]).join(' ');
  line.dataset.count = pts.length;
  const a = xy(pts[0]), b = xy(pts[pts.length - 1]);
  el('circle', {id: 'track-start', cx: a[0], cy: a[1], r: 5, fill: '#2e7d32'}, svg);
  el('circle', {id: 'track-end', cx: b[0], cy: b[1], r: 6, fill: '#c62828'}, svg);
  // Scale bar: a round number of metres (1e-6 degree of latitude is 0.111 m).
  const mPerPx = 0.111 / s, want = mPerPx * 120;
  const step = [1, 2, 5].map(f => f * Math.pow(10, Math.floor(Math.log10(want)))).reverse().find(v => v <= want) || want;
  const len = step / mPerPx;
  el('line', {x1: 12, y1: H - 12, x2: 12 + len, y2: H - 12, stroke: '#333', 'stroke-width': 2}, svg);
  text(svg, 12, H - 16, step >= 1000 ? step / 1000 + ' km' : step + ' m');
  text(svg, W - 8, 14, pts.length + ' positions', 'end');
}
function renderPlots() {
  const box = document.getElementById('plots');
  box.textContent = '';
  const R = D.records, W = 520, H = 92, L = 52, T = 16, B = 16;
  for (const p of PLOTS) {
    const svg = el('svg', {id: p.id, class: 'plot', width: W, height: H}, box);
    text(svg, L, 11, p.label + (p.unit ? ' (' + p.unit + ')' : ''));
    const xs = [], ys = [];
    if (R) for (let i = 0; i < R.id.length; i++) if (R[p.key][i] !== null) { xs.push(R.time_us[i]); ys.push(R[p.key][i]); }
    if (!xs.length) { text(svg, W / 2, H / 2, 'no values', 'middle'); continue; }
    const x0 = xs[0], x1 = Math.max(xs[xs.length - 1], x0 + 1);
    let y0 = Math.min(...ys), y1 = Math.max(...ys);
    if (y0 === y1) { y0 -= 1; y1 += 1; }
    const X = t => (L + (t - x0) / (x1 - x0) * (W - L - 8)).toFixed(1);
    const Y = v => (H - B - (v - y0) / (y1 - y0) * (H - T - B)).toFixed(1);
    el('line', {class: 'grid', x1: L, y1: Y(y0), x2: W - 8, y2: Y(y0)}, svg);
    el('line', {class: 'grid', x1: L, y1: Y(y1), x2: W - 8, y2: Y(y1)}, svg);
    text(svg, L - 4, +Y(y1) + 4, y1, 'end');
    text(svg, L - 4, +Y(y0) + 4, y0, 'end');
    text(svg, L, H - 3, clock(x0));
    text(svg, W - 8, H - 3, clock(x1), 'end');
    const line = el('polyline', {class: 'line', stroke: p.color, points: xs.map((t, i) => X(t) + ',' + Y(ys[i])).join(' ')}, svg);
    line.dataset.count = xs.length;
    line.dataset.lastValue = ys[ys.length - 1];
    line.dataset.lastTime = xs[xs.length - 1];
  }
}
function render() {
  renderFleet();
  document.getElementById('box-title').textContent = D.imei ? 'Box ' + D.imei + (D.records ? ': ' + D.records.count + ' records' : '') : 'no box yet';
  renderTrack();
  renderPlots();
}
function merge(more) {
  if (!more || !more.id.length) return;
  if (!D.records) { D.records = more; return; }
  for (const k in more) if (Array.isArray(more[k])) D.records[k] = D.records[k].concat(more[k]);
  D.records.count += more.count;
  D.records.last_id = more.last_id;
}
render();
setInterval(renderFleet, 5000);
const ev = new EventSource('/api/events?imei=' + (D.imei || '') + '&after=' + (D.records ? D.records.last_id : 0));
ev.addEventListener('update', e => {
  const u = JSON.parse(e.data);
  D.fleet = u.fleet;
  if (!D.imei && D.fleet.length) D.imei = D.fleet[0].imei;
  merge(u.records);
  document.body.dataset.updates = (+(document.body.dataset.updates || 0) + 1);
  render();
});
</script></body></html>
)HTML";

} // namespace

// fleet and records are finished JSON and go in as they are, so both must be complete values; an
// empty string would leave text that JSON.parse rejects. records may be "null", which the script
// takes as no history. imei is plain text and gets its quotes and escapes here. When it is empty,
// the title says there is no box yet, and the first update with a box in its fleet selects that
// fleet's first one. With fleet "[]", imei "123" and records "null" the element holds
// {"fleet":[],"imei":"123","records":null}. The std::string is needed because two char arrays
// cannot be added.
std::string page_html(const std::string &fleet, const std::string &imei, const std::string &records) {
    // The JSON is ours (json_string escapes "</"), so it cannot end the script element early.
    return kHead + std::string("{\"fleet\":") + fleet + ",\"imei\":" + json_string(imei) + ",\"records\":" + records + "}" +
           kTail;
}

} // namespace web
