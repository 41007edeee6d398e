// SPDX-License-Identifier: BSD-3-Clause
// The report tree as JSON text, laid out as nlohmann-json lays it out (two spaces of
// indentation), which writes the numbers (a build-only dependency: it stays out of the public
// headers). Strings, file names among them, are written by common/octet_text.h: exact for any
// octets, "\udcXX" for those that are not UTF-8, which no JSON library's string type holds.
// Non-finite numbers are written as null; the rows' "text" keeps "inf" / "n/a".

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_render.h>
#include <chaosmix/analysis_tree.h>

#include "common/octet_text.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace chaosmix::analysis {
namespace {

using Json = nlohmann::json;

void writeNode(std::string& out, const ReportNode& node, std::size_t depth) {
  const auto indent = [&out](std::size_t level) { out.append(2 * level, ' '); };
  switch (node.type()) {
    case ReportNode::Type::null: out += "null"; return;
    case ReportNode::Type::boolean: out += node.asBoolean() ? "true" : "false"; return;
    case ReportNode::Type::integer: out += Json(node.asInteger()).dump(); return;
    case ReportNode::Type::number: {
      const double v = node.asNumber();
      out += std::isfinite(v) ? Json(v).dump() : "null";
      return;
    }
    case ReportNode::Type::string: out += octet_text::jsonString(node.asString()); return;
    case ReportNode::Type::array:
    case ReportNode::Type::object: {
      const bool object = node.type() == ReportNode::Type::object;
      if (node.size() == 0) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? "{\n" : "[\n";
      for (std::size_t i = 0; i < node.size(); ++i) {
        indent(depth + 1);
        if (object) out += octet_text::jsonString(node.key(i)) + ": ";
        writeNode(out, node[i], depth + 1);
        out += i + 1 < node.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += object ? '}' : ']';
      return;
    }
  }
}

}  // namespace

std::string renderJson(const ReportNode& node) {
  std::string out;
  writeNode(out, node, 0);
  return out + "\n";
}

std::string renderJson(const Report& report) { return renderJson(reportTree(report)); }

}  // namespace chaosmix::analysis
