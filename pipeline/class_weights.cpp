#include "pipeline/class_weights.h"

#include <cmath>
#include <string>

#include "platform/files.h"
#include "platform/required_fields.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace pipeline {

using platform::FieldKind;
using platform::require_fields;

void make_vos() {
  platform::DbUseArea("ipc");
  // Every field the class steps use, checked before any of their files is written.
  require_fields({{"ipc", FieldKind::character},
                  {"id", FieldKind::numeric},
                  {"label", FieldKind::character},
                  {"x", FieldKind::exported},
                  {"y", FieldKind::exported},
                  {"weight", FieldKind::numeric},
                  {"cluster", FieldKind::numeric},
                  {"count", FieldKind::numeric}});
  platform::ferase("vos.dbf");
  platform::dbcopy("vos");
  platform::DbUseArea("vos");
  const platform::Field weight("weight");
  platform::dbeval([&weight] { weight.put(0.0); });
}

namespace {

// vos under the level's filter, ordered by the index "ipc" for the lookups.
void index_level(const platform::Field& ipc, long length) {
  platform::dbsetfilte(
      [ipc, length] { return platform::len(platform::trim(ipc.view())) == length; },
      "len(trim(ipc)) =" + std::to_string(length));
  platform::dbgotop();
  platform::dbcreateindex("ipc", "ipc", {ipc});
}

// Each run of adjacent intclass rows with one id is counted, then every row of it adds its share
// to the class its first `length` characters name.
void add_run_shares(long length, const platform::Field& weight, const platform::Field& count) {
  platform::DbSelectArea(1);
  const platform::Field id("id");
  const platform::Field row_ipc("ipc");
  platform::dbgotop();
  while (!platform::eof()) {
    const std::string vnr = id.text();
    const long vrecno = platform::recno();
    long n = 1;
    // n ends one above the run's length: a single row shares 1/2, not 1.
    while (platform::exact_eq(id.view(), vnr) && !platform::eof()) {
      platform::DbSkip();
      ++n;
    }
    platform::dbgoto(vrecno);
    while (platform::exact_eq(id.view(), vnr) && !platform::eof()) {
      // vipc3 at the 3-character level, vipc4 at the 4-character level
      const std::string vipc = platform::substr(row_ipc.view(), 1, length);
      platform::DbSelectArea(2);
      platform::dbseek(vipc);
      if (platform::found()) {
        weight.put(weight.num() + 1.0 / static_cast<double>(n));
        count.put(count.num() + 1.0);
      }
      platform::DbSelectArea(1);
      platform::DbSkip();
    }
  }
}

// In record order again: a class with weight gets the base-2 logarithm of one plus its sum; a
// class without gets 0.05, a blank label and cluster 1000.
void finish_weights(const platform::Field& weight, const platform::Field& label,
                    const platform::Field& cluster) {
  platform::DbSelectArea(2);
  platform::ordlistcle();
  platform::dbgotop();
  while (!platform::eof()) {
    if (weight.num() > 0) {
      weight.put(std::log(1.0 + weight.num()) / std::log(2.0));
    } else {
      weight.put(0.05);
      label.put(" ");
      cluster.put(1000.0);
    }
    platform::DbSkip();
  }
}

}  // namespace

void weigh_level(IpcLevel level) {
  require_fields({{"ipc", FieldKind::character},
                  {"label", FieldKind::character},
                  {"weight", FieldKind::numeric},
                  {"cluster", FieldKind::numeric},
                  {"count", FieldKind::numeric}});
  const platform::Field ipc("ipc");
  const platform::Field label("label");
  const platform::Field weight("weight");
  const platform::Field cluster("cluster");
  const platform::Field count("count");
  const long length = symbol_length(level);

  index_level(ipc, length);
  add_run_shares(length, weight, count);
  finish_weights(weight, label, cluster);
}

}  // namespace pipeline
