/*
 * Holds the fixed text of the map page as four constants. The head carries the markers @TILES@ and
 * @CONFIG@, filled in before it is written, and stops just after the opening bracket of the finds
 * array; the finds follow, and the tail closes the array. The script then parses both JSON blocks,
 * gives each find a marker and a list line, and builds a popup only when it is opened. A click on
 * a list line first zooms until the marker is out of its cluster, since a clustered marker is not
 * on the map to open.
 */
#include "cli/web_map_page.h"

namespace dt::cli {

// No script runs from the page itself, and nothing is fetched but its own files (and the
// tiles, when asked for: the script's config names their host in img-src, see write_web_map).
const char* const kMapPageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: @TILES@">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Finds</title>
<link rel="stylesheet" href="leaflet.css">
<link rel="stylesheet" href="MarkerCluster.css">
<link rel="stylesheet" href="MarkerCluster.Default.css">
<link rel="stylesheet" href="digtally-map.css">
</head>
<body>
<div id="map"></div>
<ol id="list"></ol>
<script type="application/json" id="config">@CONFIG@</script>
<script type="application/json" id="finds">[)";

// Starts with the bracket that closes the array the head opened, so the two must change together.
// The scripts load in this order because the cluster plugin extends Leaflet's L object and the
// page's own script uses both. They come after the map, the list and the JSON blocks, which the
// script looks up as soon as it runs.
const char* const kMapPageTail = R"(]</script>
<script src="leaflet.js"></script>
<script src="leaflet.markercluster.js"></script>
<script src="digtally-map.js"></script>
</body>
</html>
)";

// Every text of a find goes in with textContent: nothing the user typed is ever read as markup.
const char* const kMapScript =
    R"(// The finds of the page's JSON block as markers, clustered where they crowd, and as a list.
(function () {
  'use strict';
  var finds = JSON.parse(document.getElementById('finds').textContent);
  var config = JSON.parse(document.getElementById('config').textContent);
  // The clusters split by the map's deepest zoom.
  var map = L.map('map', {maxZoom: 19});
  if (config.tiles) {
    L.tileLayer(config.tiles, {maxZoom: 19, attribution: config.attribution}).addTo(map);
  }
  var cluster = L.markerClusterGroup({maxClusterRadius: 60});
  var list = document.getElementById('list');

  function add(parent, tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    parent.appendChild(e);
    return e;
  }

  function title(f) {
    return f.item || ('#' + f.record);
  }

  function popup(f) {
    var box = document.createElement('div');
    box.className = 'find';
    add(box, 'div', 'item', title(f));
    var rows = [['Date', f.date], ['Location', f.location], ['Value', f.value],
                ['Depth', f.depth ? f.depth + ' in' : ''], ['Record', '#' + f.record]];
    var table = add(box, 'table');
    rows.forEach(function (r) {
      if (!r[1]) return;
      var tr = add(table, 'tr');
      add(tr, 'th', '', r[0]);
      add(tr, 'td', '', r[1]);
    });
    if (f.photo) {
      var img = add(box, 'img', 'thumb');
      img.alt = title(f);
      img.src = f.photo;
    }
    return box;
  }

  var bounds = [];
  finds.forEach(function (f) {
    var marker = L.marker([f.lat, f.lon], {title: title(f), alt: title(f)});
    marker.bindPopup(function () { return popup(f); });
    cluster.addLayer(marker);
    bounds.push([f.lat, f.lon]);
    var li = add(list, 'li', 'find-line');
    add(li, 'span', 'date', f.date);
    add(li, 'span', 'item', title(f));
    add(li, 'span', 'location', f.location);
    li.addEventListener('click', function () {
      cluster.zoomToShowLayer(marker, function () { marker.openPopup(); });
    });
  });
  // The clusters need the map's view before they are added.
  if (bounds.length) map.fitBounds(bounds, {padding: [24, 24], maxZoom: 17, animate: false});
  else map.setView([0, 0], 2);
  map.addLayer(cluster);
})();
)";

// Leaflet needs a container with a height of its own; without the one on #map the map would
// collapse to nothing. The background shows when there is no tile layer. Rules under .find reach
// only the popup box, as the list lines have the class find-line.
const char* const kMapStyle = R"(html, body { margin: 0; font-family: sans-serif; }
#map { height: 75vh; background: #e8e4d8; }
#list { margin: 0.5em 1em; padding-left: 2em; }
#list li { cursor: pointer; }
#list span { margin-right: 1em; }
.find .item { font-weight: bold; margin-bottom: 0.3em; }
.find th { text-align: left; padding-right: 0.6em; font-weight: normal; color: #555; }
.find .thumb { display: block; max-width: 160px; max-height: 160px; margin-top: 0.4em; }
)";

}  // namespace dt::cli
