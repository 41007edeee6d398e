// SPDX-License-Identifier: BSD-3-Clause
// The report tree as JSON text, written with nlohmann-json (a build-only dependency: it stays
// out of the public headers). Non-finite numbers are written as null; the rows' "text" keeps
// "inf" / "n/a".

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_render.h>
#include <chaosmix/analysis_tree.h>

#include <nlohmann/json.hpp>

#include <cmath>

namespace chaosmix::analysis {
namespace {

using Json = nlohmann::ordered_json;  // keys in the order written

Json toJson(const ReportNode& node) {
  switch (node.type()) {
    case ReportNode::Type::null: return Json(nullptr);
    case ReportNode::Type::boolean: return Json(node.asBoolean());
    case ReportNode::Type::integer: return Json(node.asInteger());
    case ReportNode::Type::number: {
      const double v = node.asNumber();
      return std::isfinite(v) ? Json(v) : Json(nullptr);
    }
    case ReportNode::Type::string: return Json(node.asString());
    case ReportNode::Type::array: {
      Json out = Json::array();
      for (std::size_t i = 0; i < node.size(); ++i) out.push_back(toJson(node[i]));
      return out;
    }
    case ReportNode::Type::object: {
      Json out = Json::object();
      for (std::size_t i = 0; i < node.size(); ++i) out[node.key(i)] = toJson(node[i]);
      return out;
    }
  }
  return Json(nullptr);
}

}  // namespace

std::string renderJson(const ReportNode& node) { return toJson(node).dump(2) + "\n"; }

std::string renderJson(const Report& report) { return renderJson(reportTree(report)); }

}  // namespace chaosmix::analysis
