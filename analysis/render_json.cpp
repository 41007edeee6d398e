// SPDX-License-Identifier: BSD-3-Clause
// The report as JSON: facts, rows (numbers as numbers, with their text forms), critical
// values, the detail rows, the failing differential cases, the robustness results and the
// attack, written with nlohmann-json. Non-finite numbers are written as null; the text form
// keeps "inf" / "n/a".

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/report_sections.h"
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

Json rowsJson(const std::vector<MetricRow>& rows) {
  Json out = Json::array();
  for (const MetricRow& r : rows) {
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
    out.push_back(std::move(row));
  }
  return out;
}

const char* damageKindKey(DamageKind kind) {
  switch (kind) {
    case DamageKind::saltAndPepper: return "saltAndPepper";
    case DamageKind::gaussianNoise: return "gaussianNoise";
    case DamageKind::occlusionCentre: return "occlusionCentre";
    case DamageKind::occlusionTopLeft: return "occlusionTopLeft";
  }
  return "";
}

Json numbers(const std::vector<double>& values) {
  Json out = Json::array();
  for (const double v : values) out.push_back(number(v));
  return out;
}

Json failingJson(const FailingCases& failing) {
  Json out;
  out["changedOctets"] = failing.octetCases;
  out["octets"] = failing.octets;
  Json bits = Json::array();
  for (const unsigned b : failing.keyBits) bits.push_back({{"octet", b / 8}, {"bit", b % 8}});
  out["keyBits"] = std::move(bits);
  return out;
}

Json robustnessJson(const std::vector<RobustnessResult>& results) {
  Json out = Json::array();
  for (const RobustnessResult& r : results) {
    Json entry;
    entry["damage"] = damageName(r.damage);
    entry["kind"] = damageKindKey(r.damage.kind);
    entry["level"] = number(r.damage.level);
    entry["psnr"] = numbers(r.psnr);  // dB; null where infinite (no octet changed)
    entry["ssim"] = numbers(r.ssim);
    out.push_back(std::move(entry));
  }
  return out;
}

Json attackJson(const attack::AttackResult& a) {
  Json out;
  out["method"] = a.plan.method;
  out["covered"] = a.plan.covered;
  out["limitation"] = a.plan.limitation;
  out["chosenImages"] = a.chosenImages;
  out["recoveredOctets"] = a.recoveredOctets;
  out["totalOctets"] = a.totalOctets;
  out["lostCells"] = a.lostCells;
  out["success"] = a.success;
  out["seconds"] = number(a.seconds);
  out["remark"] = kNecessaryNotSufficient;
  return out;
}

}  // namespace

std::string renderJson(const Report& report) {
  Json root;
  root["title"] = report.title;
  Json facts = Json::object();
  for (const auto& [name, value] : report.facts) facts[name] = value;
  root["facts"] = std::move(facts);
  root["rows"] = rowsJson(report.rows);
  Json critical = Json::array();
  for (const CriticalValue& v : report.criticalValues) {
    Json value;
    value["test"] = v.test;
    value["alpha"] = number(v.alpha);
    value["criterion"] = criterionJson(v.criterion);
    critical.push_back(std::move(value));
  }
  root["criticalValues"] = std::move(critical);
  // The parts only the cipher analysis has.
  if (!report.detailRows.empty()) {
    root["detail"] = rowsJson(report.detailRows);
    root["failing"] = failingJson(report.failing);
  }
  if (!report.robustness.empty()) root["robustness"] = robustnessJson(report.robustness);
  if (report.attack) root["attack"] = attackJson(*report.attack);
  return root.dump(2) + "\n";
}

}  // namespace chaosmix::analysis
