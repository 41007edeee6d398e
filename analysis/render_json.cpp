// SPDX-License-Identifier: BSD-3-Clause
// The report as JSON: facts, rows (numbers as numbers, with their text forms) and critical
// values, written with nlohmann-json. Non-finite numbers are written as null; the text form
// keeps "inf" / "n/a".

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/table_format.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace chaosmix::analysis {
namespace {

using Json = nlohmann::ordered_json;  // keys in the order written

const char* kindName(Criterion::Kind k) {
  switch (k) {
    case Criterion::Kind::none: return "none";
    case Criterion::Kind::above: return "above";
    case Criterion::Kind::below: return "below";
    case Criterion::Kind::within: return "within";
    case Criterion::Kind::absBelow: return "absBelow";
    case Criterion::Kind::equal: return "equal";
  }
  return "none";
}

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json criterionJson(const Criterion& c) {
  Json out;
  out["kind"] = kindName(c.kind);
  if (c.kind == Criterion::Kind::within) {
    out["low"] = number(c.low);
    out["high"] = number(c.high);
  } else if (c.kind != Criterion::Kind::none) {
    out["bound"] = number(c.low);
  }
  return out;
}

}  // namespace

std::string renderJson(const Report& report) {
  Json root;
  root["title"] = report.title;
  Json facts = Json::object();
  for (const auto& [name, value] : report.facts) facts[name] = value;
  root["facts"] = std::move(facts);
  Json rows = Json::array();
  for (const MetricRow& r : report.rows) {
    Json row;
    row["metric"] = r.metric;
    row["plane"] = r.plane;
    row["value"] = number(r.value);
    row["text"] = valueText(r);
    row["unit"] = r.unit;
    row["ideal"] = r.hasIdeal ? number(r.ideal) : Json(nullptr);
    row["criterion"] = criterionJson(r.criterion);
    row["verdict"] = r.verdict == Verdict::info ? "info" : verdictText(r.verdict);
    row["note"] = r.note;
    rows.push_back(std::move(row));
  }
  root["rows"] = std::move(rows);
  Json critical = Json::array();
  for (const CriticalValue& v : report.criticalValues) {
    Json value;
    value["test"] = v.test;
    value["alpha"] = number(v.alpha);
    value["criterion"] = criterionJson(v.criterion);
    critical.push_back(std::move(value));
  }
  root["criticalValues"] = std::move(critical);
  return root.dump(2) + "\n";
}

}  // namespace chaosmix::analysis
