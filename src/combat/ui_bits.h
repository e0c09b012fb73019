#pragma once
// Checked reads and writes of the bars, texts and panels the combat components drive:
// a widget missing from a template is skipped, never dereferenced.

#include "platform/core/handle.h"

#include <string>

namespace cagebreak {

class GameObject;
class Image;
class Text;
struct Sprite;

namespace ui_bits {

bool Exists(const Handle<Image>& image);
// 0 for a missing image.
float Fill(const Handle<Image>& image);
void SetFill(const Handle<Image>& image, float amount);
void SetText(const Handle<Text>& text, const std::string& value);
// Shows or hides the parent object of a text (a panel around it).
void ShowParent(const Handle<Text>& text, bool shown);
void SetSprite(const Handle<Image>& image, const Sprite& sprite);

} // namespace ui_bits
} // namespace cagebreak
