#pragma once

namespace varomel {

class FileQueue;

// The header text of the queue's single column, and its width in twips.
inline constexpr auto kQueueColumnHeader =
    "Drag and drop files/folders here. Move | bar to the right if needed.";
inline constexpr int kQueueColumnWidthTwips = 7000;

// The "Clear List" button.
void clearQueue(FileQueue& queue);

} // namespace varomel
