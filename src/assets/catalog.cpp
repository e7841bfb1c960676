#include "assets/catalog.h"

#include <cstring>
#include <initializer_list>

namespace assets {

ImageRecord MenuImages[5];
video::Palette MenuPalette;
video::Palette GamePalette;
RawChunk SongChunks[5];
RawChunk SampleChunks[5];
uint8_t LevelPictureIndex = 1;

ImageRecord GameOverPicture;
ImageRecord GameBackdrop;
ImageRecord FourRowPicture;
ImageRecord LevelPicture;
ImageRecord PopFrames[4];
ImageRecord HitFrames[4];
ImageRecord ChoiceMarker;

void ResetCatalog() {
  for (auto& image : MenuImages) image = {};
  std::memset(MenuPalette, 0, sizeof MenuPalette);
  std::memset(GamePalette, 0, sizeof GamePalette);
  for (auto& chunk : SongChunks) chunk = {};
  for (auto& chunk : SampleChunks) chunk = {};
  LevelPictureIndex = 1;
  for (auto* image : {&GameOverPicture, &GameBackdrop, &FourRowPicture, &LevelPicture, &ChoiceMarker}) *image = {};
  for (auto& image : PopFrames) image = {};
  for (auto& image : HitFrames) image = {};
}

}  // namespace assets
