/*
 * Writes the result files of one class level from vos in work area 2: labels.txt at level three,
 * then a map file made from a field export, a vertex vector of weights, and a cluster file of ids.
 * The map and cluster copies both pass through the scratch file temp.txt, so the map copy must
 * finish before the cluster lines overwrite it. The vertex step must also zero the small weights
 * before the cluster step reads them.
 */
#include "pipeline/class_files.h"

#include <string>

#include "pipeline/text_copy.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/required_fields.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace pipeline {

using platform::FieldKind;
using platform::require_fields;

namespace {

struct LevelFiles {
  const char* map_file;
  const char* vertex_file;
  const char* vertices_line;  // fixed, whatever the number of classes present
  const char* cluster_file;
};

constexpr LevelFiles kLevel3 = {"vos3.txt", "ipc3.vec", "*Vertices 124", "ipc3.cls"};
constexpr LevelFiles kLevel4 = {"vos4.txt", "ipc4.vec", "*Vertices 630", "ipc4.cls"};

// Thresholds on the weight as the field stores it.
constexpr double kVectorThreshold = 0.051;
// A weight of 0.0505 passes this threshold, but the vertex step zeroes it first, so only weights
// of at least 0.051 give cluster lines.
constexpr double kClusterThreshold = 0.05;

// Formats the number at the field's own width and decimals, so the text matches the stored value.
std::string str(const platform::Field& field) {
  return platform::str(field.num(), field.width(), field.decimals());
}

void write_labels() {
  platform::set_alternate_file("labels.txt");
  platform::set_alternate(true);
  platform::qout("id,label,x,y,normalized weight,cluster");
  platform::qout();
  platform::set_alternate_file("");
  platform::set_alternate(false);
}

// Also sets the weights below the vector threshold to 0 in vos; the cluster lines rely on it.
void write_vertex_vector(const LevelFiles& files, const platform::Field& weight) {
  platform::dbgotop();
  platform::set_alternate_file(files.vertex_file);
  platform::set_alternate(true);
  platform::qout(files.vertices_line);
  while (!platform::eof()) {
    if (weight.num() < kVectorThreshold) weight.put(0.0);
    platform::qout(platform::ltrim(platform::trim(str(weight))));
    platform::DbSkip();
  }
  platform::qout();
  platform::set_alternate_file("");
  platform::set_alternate(false);
}

// Ids keep their leading blanks: the cluster file's lines all have the id field's width.
void write_cluster_lines(const platform::Field& id, const platform::Field& weight) {
  platform::dbgotop();
  platform::ferase("temp.txt");
  platform::set_alternate_file("temp.txt");
  platform::set_alternate(true);
  while (!platform::eof()) {
    if (weight.num() > kClusterThreshold) platform::qout(platform::trim(str(id)));
    platform::DbSkip();
  }
  platform::set_alternate_file("");
  platform::set_alternate(false);
}

}  // namespace

void write_class_files(IpcLevel level) {
  // Any level other than three uses the level-four file names.
  const LevelFiles& files = level == IpcLevel::three ? kLevel3 : kLevel4;
  require_fields({{"id", FieldKind::numeric},
                  {"label", FieldKind::character},
                  {"x", FieldKind::exported},
                  {"y", FieldKind::exported},
                  {"weight", FieldKind::numeric},
                  {"cluster", FieldKind::numeric}});
  const platform::Field id("id");
  const platform::Field weight("weight");

  if (level == IpcLevel::three) write_labels();
  platform::ferase("temp.txt");
  platform::ferase("temp2.txt");
  // The six fields go to temp.txt, which map_file_copy then turns into the map file under its
  // header line.
  platform::dbcopyde("temp.txt", {"id", "label", "x", "y", "weight", "cluster"});
  map_file_copy(files.map_file);
  write_vertex_vector(files, weight);
  write_cluster_lines(id, weight);
  cluster_file_copy(files.cluster_file);
}

}  // namespace pipeline
