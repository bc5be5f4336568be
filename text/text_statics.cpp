#include "text/text_statics.h"

#include <memory>

// One translation unit, in this order, so that the writer's plain
// constructor finds the empty font. The plain constructors allocate
// nothing: before start-up and after shutdown the objects hold no blocks.
Font emptyFont;
Font englishFont;
HangulFont hangulFont;
HangulFont secondHangulFont;
TextWriter helpWriter;

namespace {

// The objects are built and torn down in place, in their static storage,
// the way the run-time's start-up and exit steps construct statics.
template <typename T, typename... Args>
void rebuild(T& object, Args&&... args) {
  std::destroy_at(&object);
  std::construct_at(&object, std::forward<Args>(args)...);
}

}   // namespace

namespace text_statics {

void startUp() {
  rebuild(emptyFont);
  rebuild(englishFont, "oeng.fnt", std::int16_t{6}, std::int16_t{8}, std::uint8_t{0});
  rebuild(hangulFont, "ohan.fnt", kJamoLayout, std::int16_t{12}, std::int16_t{11});
  rebuild(secondHangulFont, "opil.fnt", kJamoLayout, std::int16_t{12}, std::int16_t{11});
  rebuild(helpWriter, englishFont, hangulFont);
}

void shutdown() {
  rebuild(helpWriter);
  rebuild(secondHangulFont);
  rebuild(hangulFont);
  rebuild(englishFont);
  rebuild(emptyFont);
}

void resetState() {
  (void)helpWriter.text.release();
  (void)secondHangulFont.bitmap.release();
  (void)hangulFont.bitmap.release();
  (void)englishFont.bitmap.release();
  (void)emptyFont.bitmap.release();
  shutdown();
}

}   // namespace text_statics
