// SPDX-License-Identifier: BSD-3-Clause
// The report as a tree of plain values (chaosmix/analysis_tree.h): the value type, and the one
// place that names the report's keys.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis_tree.h>

#include "analysis/report_sections.h"
#include "analysis/table_format.h"

#include <stdexcept>
#include <utility>

namespace chaosmix::analysis {

// ---------------------------------------------------------------------------------------------
// The value type

ReportNode ReportNode::boolean(bool value) {
  // Each factory starts from a default node, the null one that ReportNode() gives elsewhere. It
  // sets the tag and the one field that goes with it.
  ReportNode node;
  node.type_ = Type::boolean;
  node.boolean_ = value;
  return node;
}

ReportNode ReportNode::integer(std::int64_t value) {
  ReportNode node;
  node.type_ = Type::integer;
  node.integer_ = value;
  return node;
}

ReportNode ReportNode::number(double value) {
  ReportNode node;
  node.type_ = Type::number;
  node.number_ = value;
  return node;
}

ReportNode ReportNode::string(std::string value) {
  ReportNode node;
  node.type_ = Type::string;
  node.string_ = std::move(value);
  return node;
}

ReportNode ReportNode::array() {
  ReportNode node;
  node.type_ = Type::array;
  return node;
}

ReportNode ReportNode::object() {
  ReportNode node;
  node.type_ = Type::object;
  return node;
}

namespace {

// Reading a node as the wrong type throws std::logic_error naming the type wanted.
[[noreturn]] void wrongType(const char* wanted) {
  throw std::logic_error(std::string("the report node is not ") + wanted);
}

}  // namespace

bool ReportNode::asBoolean() const {
  if (type_ != Type::boolean) wrongType("a boolean");
  return boolean_;
}

std::int64_t ReportNode::asInteger() const {
  if (type_ != Type::integer) wrongType("an integer");
  return integer_;
}

double ReportNode::asNumber() const {
  // Integer nodes also read as numbers, widened to double: exact up to 2^53.
  if (type_ == Type::integer) return static_cast<double>(integer_);
  if (type_ != Type::number) wrongType("a number");
  return number_;
}

const std::string& ReportNode::asString() const {
  if (type_ != Type::string) wrongType("a string");
  return string_;
}

// Counts items_, so scalars and empty containers report 0.
std::size_t ReportNode::size() const { return items_.size(); }

// A bad index throws std::out_of_range from vector::at. For an object, item i pairs with key(i).
const ReportNode& ReportNode::operator[](std::size_t i) const {
  if (type_ != Type::array && type_ != Type::object) wrongType("an array or an object");
  return items_.at(i);
}

const std::string& ReportNode::key(std::size_t i) const {
  if (type_ != Type::object) wrongType("an object");
  return keys_.at(i);
}

// A linear search in insertion order; set keeps keys unique, so the first match is the only one.
const ReportNode* ReportNode::find(std::string_view key) const {
  if (type_ != Type::object) wrongType("an object");
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return &items_[i];
  return nullptr;
}

const ReportNode& ReportNode::at(std::string_view key) const {
  const ReportNode* found = find(key);
  if (!found) throw std::out_of_range("the report node has no member \"" + std::string(key) + "\"");
  return *found;
}

// The returned reference points into items_ and lasts only until the next push or set on this
// node. Callers therefore fill each child right after pushing it.
ReportNode& ReportNode::push(ReportNode value) {
  if (type_ != Type::array) wrongType("an array");
  items_.push_back(std::move(value));
  return items_.back();
}

// An existing key gets its value replaced in place, keeping its position. A new key is appended,
// so member order is first-insertion order, the order the JSON writer follows.
ReportNode& ReportNode::set(std::string key, ReportNode value) {
  if (type_ != Type::object) wrongType("an object");
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return items_[i] = std::move(value);
  keys_.push_back(std::move(key));
  items_.push_back(std::move(value));
  return items_.back();
}

// ---------------------------------------------------------------------------------------------
// The report's keys

namespace {

using Node = ReportNode;

Node text(std::string value) { return Node::string(std::move(value)); }
// Counts are cast from size_t to the 64-bit integer a node stores.
Node count(std::size_t value) { return Node::integer(static_cast<std::int64_t>(value)); }

const char* kindName(Criterion::Kind kind) {
  switch (kind) {
    case Criterion::Kind::none: return "none";
    case Criterion::Kind::above: return "above";
    case Criterion::Kind::below: return "below";
    case Criterion::Kind::within: return "within";
    case Criterion::Kind::absBelow: return "abs_below";
    case Criterion::Kind::equal: return "equal";
  }
  // Reached only for a value outside the listed enumerators.
  return "none";
}

// "criterion" (as text), "kind", "low" and "high" (null where the criterion has no such bound).
void setCriterion(Node& node, const Criterion& c, int decimals) {
  node.set("criterion", text(criterionText(c, decimals)));
  node.set("kind", text(kindName(c.kind)));
  node.set("low", c.kind == Criterion::Kind::none ? Node() : Node::number(c.low));
  node.set("high", c.kind == Criterion::Kind::within ? Node::number(c.high) : Node());
}

// "value" is stored as a number even when non-finite, and "text" keeps the formatted form. The
// JSON writer turns non-finite numbers into null.
Node rowsTree(const std::vector<MetricRow>& rows) {
  Node out = Node::array();
  for (const MetricRow& r : rows) {
    Node& row = out.push(Node::object());
    row.set("id", text(r.id));
    row.set("metric", text(r.metric));
    row.set("plane", text(r.plane));
    row.set("value", Node::number(r.value));
    row.set("text", text(valueText(r)));
    row.set("unit", text(r.unit));
    row.set("decimals", Node::integer(r.decimals));
    // "ideal" is null unless the row has an ideal.
    row.set("ideal", r.hasIdeal ? Node::number(r.ideal) : Node());
    setCriterion(row, r.criterion, r.decimals);
    row.set("verdict", text(verdictName(r.verdict)));
    row.set("note", text(r.note));
  }
  return out;
}

Node criticalValuesTree(const std::vector<CriticalValue>& values) {
  Node out = Node::array();
  for (const CriticalValue& v : values) {
    Node& value = out.push(Node::object());
    value.set("id", text(v.id));
    value.set("test", text(v.test));
    value.set("alpha", Node::number(v.alpha));
    setCriterion(value, v.criterion, v.decimals);
    value.set("decimals", Node::integer(v.decimals));
  }
  return out;
}

Node numbers(const std::vector<double>& values) {
  Node out = Node::array();
  for (const double v : values) out.push(Node::number(v));
  return out;
}

// Key bits are split into an octet and a bit within it: bit 13 gives octet 1, bit 5.
Node failingTree(const FailingCases& failing) {
  Node out = Node::object();
  out.set("changed_octets", count(failing.octetCases));
  Node& octets = out.set("octets", Node::array());
  for (const std::size_t octet : failing.octets) octets.push(count(octet));
  Node& bits = out.set("key_bits", Node::array());
  for (const unsigned b : failing.keyBits) {
    Node& bit = bits.push(Node::object());
    bit.set("octet", count(b / 8));
    bit.set("bit", count(b % 8));
  }
  return out;
}

// One object per damage, with its per-plane PSNR and SSIM arrays in plane order.
Node robustnessTree(const std::vector<RobustnessResult>& results) {
  Node out = Node::array();
  for (const RobustnessResult& r : results) {
    Node& entry = out.push(Node::object());
    entry.set("id", text(damageId(r.damage)));
    entry.set("damage", text(damageName(r.damage)));
    entry.set("kind", text(damageKindName(r.damage.kind)));
    entry.set("level", Node::number(r.damage.level));
    entry.set("psnr", numbers(r.psnr));  // dB; +infinity where no octet changed
    entry.set("ssim", numbers(r.ssim));
  }
  return out;
}

// One object per probe, including the images it encrypted and its encryption count.
Node probesTree(const std::vector<ProbeResult>& probes) {
  Node out = Node::array();
  for (const ProbeResult& p : probes) {
    Node& probe = out.push(Node::object());
    probe.set("id", text(p.id));
    probe.set("name", text(p.name));
    probe.set("flagged", Node::boolean(p.flagged()));
    probe.set("verdict", text(probeVerdictName(p.verdict)));
    probe.set("false_positive_log2", Node::number(p.falsePositiveLog2));  // null where not run
    probe.set("false_positive", text(p.falsePositive));
    probe.set("evidence", text(p.evidence));
    probe.set("meaning", text(p.meaning));
    Node& images = probe.set("images", Node::array());
    for (const ProbeImage& i : p.images) {
      Node& image = images.push(Node::object());
      image.set("id", text(i.id));
      image.set("description", text(i.description));
    }
    probe.set("encryptions", count(p.encryptions));
  }
  return out;
}

// The totals are summed while the parts are built, and the parts array is moved in last. Key order
// is therefore encrypt, decrypt, parts.
Node callsTree(const std::vector<CipherCalls>& calls) {
  std::size_t encryptions = 0, decryptions = 0;
  Node parts = Node::array();
  for (const CipherCalls& c : calls) {
    encryptions += c.encryptions;
    decryptions += c.decryptions;
    Node& part = parts.push(Node::object());
    part.set("id", text(c.id));
    part.set("name", text(c.name));
    part.set("encrypt", count(c.encryptions));
    part.set("decrypt", count(c.decryptions));
  }
  Node out = Node::object();
  out.set("encrypt", count(encryptions));
  out.set("decrypt", count(decryptions));
  out.set("parts", std::move(parts));
  return out;
}

}  // namespace

// A flat object of the attack's plan and numbers; reportTree appends the "remark" to it.
ReportNode attackTree(const attack::AttackResult& a) {
  Node out = Node::object();
  out.set("method", text(a.plan.method));
  out.set("covered", Node::boolean(a.plan.covered));
  out.set("limitation", text(a.plan.limitation));
  out.set("chosen_images", count(a.chosenImages));
  out.set("recovered_octets", count(a.recoveredOctets));
  out.set("total_octets", count(a.totalOctets));
  out.set("lost_cells", count(a.lostCells));
  out.set("success", Node::boolean(a.success));
  out.set("seconds", Node::number(a.seconds));
  return out;
}

// schema, title, facts, rows and critical_values are always present. Every later key appears only
// when its section has data, with detail and failing always appearing together.
ReportNode reportTree(const Report& report) {
  Node root = Node::object();
  root.set("schema", Node::integer(kReportSchema));
  root.set("title", text(report.title));
  Node& facts = root.set("facts", Node::array());
  for (const Fact& f : report.facts) {
    Node& fact = facts.push(Node::object());
    fact.set("id", text(f.id));
    fact.set("name", text(f.name));
    fact.set("value", text(f.value));
  }
  root.set("rows", rowsTree(report.rows));
  root.set("critical_values", criticalValuesTree(report.criticalValues));
  // The parts only the cipher analysis has.
  if (!report.detailRows.empty()) {
    root.set("detail", rowsTree(report.detailRows));
    root.set("failing", failingTree(report.failing));
  }
  if (!report.robustness.empty()) root.set("robustness", robustnessTree(report.robustness));
  if (report.attack) {
    // The remark is added through the reference set returns, so it follows the attack's own keys.
    Node& attack = root.set("attack", attackTree(*report.attack));
    attack.set("remark", text(kNecessaryNotSufficient));
  }
  if (!report.probes.empty()) root.set("probes", probesTree(report.probes));
  if (!report.calls.empty()) root.set("calls", callsTree(report.calls));
  return root;
}

}  // namespace chaosmix::analysis
