#include "pipeline/working_tables.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace pipeline {

namespace {

struct FieldSpec {
  const char* name;
  const char* type;
  int len;
  std::optional<int> dec;  // field_dec stays blank where a table gives no decimals
};

// One record of temp per field, in the order of the table to be created.
void fill_structure(const std::vector<FieldSpec>& fields) {
  const platform::Field field_name("field_name");
  const platform::Field field_type("field_type");
  const platform::Field field_len("field_len");
  const platform::Field field_dec("field_dec");
  for (const FieldSpec& f : fields) {
    platform::dbappend();
    field_name.put(f.name);
    field_type.put(f.type);
    field_len.put(f.len);
    if (f.dec) field_dec.put(*f.dec);
  }
}

// temp from the previous table, emptied for the next one.
void empty_structure() {
  platform::DbUseArea("temp");
  platform::dbeval([] { platform::dbdelete(); });
  platform::dbpack();
}

// The first record is the extract's header line, whatever it holds.
void drop_header_line() {
  platform::dbgotop();
  platform::dbdelete();
  platform::dbpack();
}

}  // namespace

void make_ti() {
  platform::DbSelectArea(1);
  platform::ferase("temp.dbf");
  platform::dbcreate("temp");
  fill_structure({{"id", "c", 20, {}},
                  {"patnr", "c", 35, {}},
                  {"fdate", "c", 20, {}},
                  {"fyear", "n", 4, {}},
                  {"nr", "c", 10, {}},
                  {"tc", "n", 5, 0}});
  platform::dbcreate("ti", "temp");
  platform::dbappdel("applyear.txt");
  drop_header_line();

  const platform::Field fdate("fdate");
  const platform::Field fyear("fyear");
  const platform::Field nr("nr");
  platform::dbeval([&] { fyear.put(platform::val(platform::substr(fdate.view(), 1, 4))); });
  platform::dbeval([&] {
    std::string tag = "n";  // "n" + the record number without blanks
    tag += platform::str_whole(platform::recno());
    nr.put(tag);
  });
  // Taken once, so that a run across midnight on New Year's Eve marks by one year throughout.
  const int this_year = platform::year(platform::date());
  platform::dbeval([] { platform::dbdelete(); }, [&] { return fyear.num() > this_year; });
}

void make_inv() {
  platform::DbSelectArea(2);
  empty_structure();
  fill_structure({{"id", "c", 20, {}},
                  {"patnr", "c", 35, {}},
                  {"city", "c", 80, {}},
                  {"state", "c", 6, {}},
                  {"cc", "c", 10, {}},
                  {"country", "c", 30, {}},
                  {"invnr", "c", 12, {}},
                  {"nr", "c", 10, {}}});
  platform::dbcreate("inv", "temp");
  platform::dbappdel("address.txt");
  drop_header_line();
}

void make_intclass() {
  platform::DbSelectArea(3);
  empty_structure();
  fill_structure({{"id", "c", 20, {}},
                  {"patnr", "c", 35, {}},
                  {"ipc", "c", 50, {}},
                  {"nr", "c", 10, {}}});
  platform::dbcreate("intclass", "temp");
  platform::dbappdel("applnipc.txt");
  drop_header_line();
}

void make_words() {
  platform::DbSelectArea(4);
  empty_structure();
  fill_structure({{"word", "c", 80, {}},
                  {"varname", "c", 10, {}},
                  {"patcount", "n", 6, 0},
                  {"wordcount", "n", 6, 0},
                  {"fwordcount", "n", 10, 5}});
  platform::ferase("words.dbf");
  platform::dbcreate("words", "temp");
  platform::dbcloseall();
}

}  // namespace pipeline
