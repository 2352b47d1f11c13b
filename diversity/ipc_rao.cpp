#include "diversity/ipc_rao.h"

#include <string>

#include "diversity/cosine_table.h"
#include "platform/print.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace diversity {

namespace {

constexpr int kCos3Area = 1;
constexpr int kCos4Area = 2;
constexpr int kVosArea = 3;

// The 4-character classes follow the 124 3-character ones in vos, but start at row and
// column 1 of their own cosine table.
constexpr long kFirst4CharacterRecord = 124;

// A division by zero yields 0, as everywhere in this program.
double share(double count, double sum) { return sum == 0 ? 0 : count / sum; }

// The sum over the pairs of classes i before j (both with a count other than 0) at the level
// that the filter of vos selects, each pair read from the cosine table in `cosine_area` at row
// and column record - `offset`. Leaves vos current.
double pair_sum(const platform::Field& count, int cosine_area, const CosineTable& cosine,
                long offset) {
  platform::dbgotop();
  double vsum = 0;
  platform::dbeval([&] { vsum += count.num(); });

  platform::dbgotop();
  double d = 0;
  while (!platform::eof()) {
    if (count.num() == 0) {
      platform::DbSkip();
      continue;
    }
    const long vrecno = platform::recno();
    const double vcount = count.num();
    platform::DbSkip();
    while (!platform::eof()) {
      if (count.num() == 0) {
        platform::DbSkip();
        continue;
      }
      const long vrecno2 = platform::recno();
      const double vcount2 = count.num();

      platform::DbSelectArea(cosine_area);
      platform::dbgoto(vrecno - offset);
      double vcos = 0;
      vcos += cosine.value(vrecno2 - offset);

      platform::DbSelectArea(kVosArea);
      d = d + ((share(vcount, vsum) * share(vcount2, vsum)) * (1 - vcos));
      platform::DbSkip();
    }
    // The inner walk ran to the end: go on after class i.
    platform::dbgoto(vrecno);
    platform::DbSkip();
  }
  return d;
}

std::string result_text(double value) { return platform::ltrim(platform::str(value, 8, 4)); }

}  // namespace

void ipc_rao() {
  platform::DbSelectArea(kCos3Area);
  platform::DbUseArea("cos_ipc3");
  const CosineTable cos_ipc3;
  platform::DbSelectArea(kCos4Area);
  platform::DbUseArea("cos_ipc4");
  const CosineTable cos_ipc4;
  platform::DbSelectArea(kVosArea);
  platform::DbUseArea("vos");
  const platform::Field ipc("ipc");
  const platform::Field count("count");

  platform::dbsetfilte([ipc] { return platform::len(platform::trim(ipc.view())) == 3; },
                       "len(trim(ipc)) =3");
  const double d3 = 2 * pair_sum(count, kCos3Area, cos_ipc3, 0);

  platform::DbSelectArea(kVosArea);
  platform::dbsetfilte([ipc] { return platform::len(platform::trim(ipc.view())) == 4; },
                       "len(trim(ipc)) =4");
  const double d4 = 2 * pair_sum(count, kCos4Area, cos_ipc4, kFirst4CharacterRecord);

  platform::set_alternate_file("ipc_rao.txt");
  platform::set_alternate(true);
  platform::qout("The Rao-Stirling diversity at 3-digit level IPC (124 classes) is: " +
                 result_text(d3));
  platform::qout("The Rao-Stirling diversity at 4-digit level IPC (630 classes) is: " +
                 result_text(d4));
  platform::qout();
  platform::set_alternate(false);
  platform::set_alternate_file("");

  platform::clear_all();  // nothing stays open for the caller
}

}  // namespace diversity
