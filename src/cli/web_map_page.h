#pragma once
// The web map's own files: the page around the data, its script and its style.
namespace dt::cli {

// index.html up to the finds' JSON (an array follows), and from the end of the array on.
extern const char* const kMapPageHead;
extern const char* const kMapPageTail;
extern const char* const kMapScript;  // digtally-map.js
extern const char* const kMapStyle;   // digtally-map.css

}  // namespace dt::cli
