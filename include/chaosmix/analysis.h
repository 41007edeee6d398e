// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Security analysis of the ciphers: the field's standard measurements (histogram, entropy,
// adjacent-pixel correlation, NPCR/UACI for plaintext and key sensitivity, round trip, speed),
// each with the statistical test that gives it meaning, and renderers for the result table
// (text, JSON, a self-contained HTML page).
//
// This header brings all of it; each part has its own:
//   chaosmix/analysis_statistics.h    significance levels, special functions, critical values
//   chaosmix/analysis_measurements.h  images, measurements, damages, differentials,
//                                     analyzeCipher and compareImages
//   chaosmix/analysis_report.h        the report model (rows, criteria, verdicts, sections)
//   chaosmix/analysis_render.h        text, JSON and HTML renderers, the PNG encoder
//   chaosmix/analysis_tree.h          the report as a tree of values, the one serialization
//                                     the JSON, Python and Octave outputs are made from
// Image sets: chaosmix/analysis_summary.h; the randomness of cipher images:
// chaosmix/analysis_randomness.h.

#include <chaosmix/analysis_measurements.h>
#include <chaosmix/analysis_render.h>
#include <chaosmix/analysis_report.h>
#include <chaosmix/analysis_statistics.h>
#include <chaosmix/analysis_tree.h>
