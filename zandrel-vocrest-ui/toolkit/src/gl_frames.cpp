/*
 * Renders ImGui frames with OpenGL into an off-screen image and copies that image to the window,
 * repainting just the damaged rectangles where it can. Call begin before a frame is built and draw
 * once its draw data is ready. When parts are allowed and the image is valid, draw paints the
 * damage straight into the window and notes those rectangles in stale_; a later draw through the
 * image repaints them there as well. Pixel rectangles count y from the bottom as OpenGL does,
 * while ImGui's points count from the top.
 */
#include "zandrel_vocrest_ui/gl_frames.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

using zandrel_vocrest_math::numeric::ceil_to;
using zandrel_vocrest_math::numeric::floor_to;

// A changed part of the window in points as whole pixels of a `width` x `height` framebuffer
// (rounded outwards, so that the clear and the clip rectangles agree), none when it is empty.
std::optional<PixelRect> pixels_of(const Rect& part, ImVec2 scale, int width, int height) {
    // Rounding outwards keeps a partly covered pixel: x from 10.2 to 20.6 at scale 1.5 gives 15.3
    // to 30.9 and so pixels 15 to 31. The clamps hold the result inside the framebuffer.
    const int x0 = std::max(0, floor_to<int>(part.min.x * scale.x));
    const int y0 = std::max(0, floor_to<int>(part.min.y * scale.y));
    const int x1 = std::min(width, ceil_to<int>(part.max.x * scale.x));
    const int y1 = std::min(height, ceil_to<int>(part.max.y * scale.y));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    // Flips y to the bottom-left origin: rows 10 to 30 from the top of a framebuffer 100 high
    // become y = 70, height 20.
    return PixelRect{x0, height - y1, x1 - x0, y1 - y0};
}

// Whether two pixel rectangles share a pixel.
bool overlap(const PixelRect& a, const PixelRect& b) {
    // The comparisons are strict, so rectangles that merely touch, such as x 0 to 10 and 10 to 20,
    // do not overlap and stay separate.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The smallest rectangle holding both.
PixelRect bounds_of(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

// `parts` must not be empty, because front() supplies the starting rectangle.
PixelRect bounds_of(const std::vector<PixelRect>& parts) {
    PixelRect all = parts.front();
    for (const PixelRect& p : parts) all = bounds_of(all, p);
    return all;
}

// Merges the parts that share pixels, so that each pixel is cleared and drawn once.
void merge_overlapping(std::vector<PixelRect>& parts) {
    // A merged rectangle can reach into one that was already compared, so the search starts over
    // after each merge. Each merge removes one entry, which is why the loop ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < parts.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < parts.size() && !merged; ++j)
                if (overlap(parts[i], parts[j])) {
                    parts[i] = bounds_of(parts[i], parts[j]);
                    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
    }
}

}  // namespace

// The triangles of a frame that reach into its changed parts, one list per list of the frame
// (sharing its vertices), each command clipped to one part: the changed parts are drawn in one
// pass over only the triangles there, not the whole frame once per part.
struct GlFrames::Culled {
    // Kept from frame to frame and matched to the frame's lists by index, so that their buffers
    // can be reused.
    std::vector<std::unique_ptr<ImDrawList>> lists;
    std::vector<ImDrawList*> pointers;
    // Its CmdLists points into `pointers`, so it holds good until the next `take` changes that
    // vector.
    ImDrawData data;

    // `clips`: the changed parts in points, disjoint. Takes the vertices of `frame` until `give_back`.
    void take(ImDrawData& frame, const std::vector<ImVec4>& clips) {
        while (lists.size() < static_cast<std::size_t>(frame.CmdListsCount))
            lists.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
        pointers.clear();
        int vertices = 0, indices = 0;
        for (int l = 0; l < frame.CmdListsCount; ++l) {
            ImDrawList& source = *frame.CmdLists[l];
            ImDrawList& out = *lists[static_cast<std::size_t>(l)];
            out.CmdBuffer.resize(0);
            out.IdxBuffer.resize(0);
            // Swapping avoids copying the vertices. The source list has none of its own until
            // `give_back`, so nothing may read them through the frame in between.
            out.VtxBuffer.swap(source.VtxBuffer);
            const ImDrawVert* vtx = out.VtxBuffer.Data;
            for (const ImVec4& part : clips)
                for (const ImDrawCmd& cmd : source.CmdBuffer) {
                    if (cmd.UserCallback != nullptr) continue;   // the toolkit draws none
                    // A clip rectangle holds its minimum in x, y and its maximum in z, w, so the
                    // larger minimum and the smaller maximum give the intersection.
                    const ImVec4 clip(std::max(cmd.ClipRect.x, part.x), std::max(cmd.ClipRect.y, part.y),
                                      std::min(cmd.ClipRect.z, part.z), std::min(cmd.ClipRect.w, part.w));
                    if (clip.z <= clip.x || clip.w <= clip.y) continue;
                    const int start = out.IdxBuffer.Size;
                    const ImDrawIdx* idx = source.IdxBuffer.Data + cmd.IdxOffset;
                    // Indices count from the command's VtxOffset. They are copied unchanged below,
                    // which works because the copied command keeps that offset.
                    const ImDrawVert* base = vtx + cmd.VtxOffset;
                    for (unsigned t = 0; t + 3 <= cmd.ElemCount; t += 3) {
                        const ImVec2 a = base[idx[t]].pos, b = base[idx[t + 1]].pos, c = base[idx[t + 2]].pos;
                        // A triangle covers no pixel outside its bounding box.
                        if (std::max({a.x, b.x, c.x}) < clip.x || std::min({a.x, b.x, c.x}) > clip.z ||
                            std::max({a.y, b.y, c.y}) < clip.y || std::min({a.y, b.y, c.y}) > clip.w)
                            continue;
                        out.IdxBuffer.push_back(idx[t]);
                        out.IdxBuffer.push_back(idx[t + 1]);
                        out.IdxBuffer.push_back(idx[t + 2]);
                    }
                    // When no triangle reached this clip, no command is emitted for it.
                    const int count = out.IdxBuffer.Size - start;
                    if (count == 0) continue;
                    // Copying the command carries over its texture and vertex offset; just the
                    // clip and the index range are replaced.
                    ImDrawCmd part_cmd = cmd;
                    part_cmd.ClipRect = clip;
                    part_cmd.IdxOffset = static_cast<unsigned>(start);
                    part_cmd.ElemCount = static_cast<unsigned>(count);
                    out.CmdBuffer.push_back(part_cmd);
                }
            // A list that reaches none of the parts is not handed on, so its vertices are not sent.
            if (out.CmdBuffer.empty()) continue;
            vertices += out.VtxBuffer.Size;
            indices += out.IdxBuffer.Size;
            pointers.push_back(&out);
        }
        data = ImDrawData();
        data.Valid = true;
        data.CmdLists = pointers.data();
        data.CmdListsCount = static_cast<int>(pointers.size());
        data.TotalVtxCount = vertices;
        data.TotalIdxCount = indices;
        data.DisplayPos = frame.DisplayPos;
        data.DisplaySize = frame.DisplaySize;
        data.FramebufferScale = frame.FramebufferScale;
    }

    // Needs the same frame, with its lists unchanged, as the `take` before it. It swaps back every
    // list, including those left out of `pointers`, since `take` emptied them too.
    void give_back(ImDrawData& frame) {
        for (int l = 0; l < frame.CmdListsCount; ++l)
            lists[static_cast<std::size_t>(l)]->VtxBuffer.swap(frame.CmdLists[l]->VtxBuffer);
    }
};

// Widening before the multiplication keeps a large area from overflowing int. An empty list of
// parts gives 0.
long long FramePresentation::pixels() const {
    long long sum = 0;
    for (const PixelRect& part : parts) sum += static_cast<long long>(part.width) * part.height;
    return sum;
}

// The backend attaches itself to the current ImGui context, so the context is set first. If the
// start fails, ok_ stays false and draw returns without rendering.
GlFrames::GlFrames(Ui& ui) : ui_(&ui), culled_(std::make_unique<Culled>()) {
    ImGui::SetCurrentContext(ui.context());
    ok_ = ImGui_ImplOpenGL3_Init("#version 330 core");
}

// The GL context must still be current here, and the Ui must still exist, because the backend is
// shut down through its context.
GlFrames::~GlFrames() {
    if (image_ != 0) glDeleteTextures(1, &image_);
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (ok_) {
        ImGui::SetCurrentContext(ui_->context());
        ImGui_ImplOpenGL3_Shutdown();
    }
}

void GlFrames::begin() {
    ImGui::SetCurrentContext(ui_->context());
    if (ok_) ImGui_ImplOpenGL3_NewFrame();
}

FramePresentation GlFrames::draw(Ui& ui, ImDrawData& data, int width, int height, Vec2 framebuffer_scale,
                                 bool parts_allowed) {
    data.FramebufferScale = ImVec2(framebuffer_scale.x, framebuffer_scale.y);
    if (!ok_ || width <= 0 || height <= 0) return {};
    // A new size reuses the same texture and framebuffer names and replaces the storage. The new
    // storage has undefined content, so image_valid_ is dropped to force a whole redraw.
    if (framebuffer_ == 0 || width != width_ || height != height_) {
        if (image_ == 0) glGenTextures(1, &image_);
        if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
        glBindTexture(GL_TEXTURE_2D, image_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The texture has no mipmaps, and OpenGL's default minifying filter would leave it
        // incomplete without them.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image_, 0);
        width_ = width;
        height_ = height;
        image_valid_ = false;
    }
    // Besides checking, this leaves framebuffer_ bound, and the clears and draws into the image
    // further down rely on that.
    complete_ = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }();
    const ImVec2 scale = data.FramebufferScale;
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    if (!complete_) {
        // No image of our own: the whole frame straight into the window.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        return {};
    }
    FramePresentation presentation;
    // With no earlier content to build on, the whole frame is drawn; that also covers whatever was
    // stale.
    if (!image_valid_) {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        image_valid_ = true;
        stale_.clear();
    } else {
        // Damage that rounds or clamps to nothing is dropped here.
        for (const Rect& part : ui.damage())
            if (const std::optional<PixelRect> pixels = pixels_of(part, scale, width, height))
                presentation.parts.push_back(*pixels);
        if (parts_allowed) {
            // Only the changed parts, straight into the window's back buffer (one pass of the
            // renderer): the window shows those parts, and the image catches up with them when
            // a frame is next drawn whole.
            merge_overlapping(presentation.parts);
            presentation.whole = false;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            draw_parts(data, presentation.parts, height);
            // The image did not receive these parts, so they are remembered until a draw goes
            // through it.
            stale_.insert(stale_.end(), presentation.parts.begin(), presentation.parts.end());
            merge_overlapping(stale_);
            // Beyond 16 rectangles one bounding box stands for all of them. It may cover unchanged
            // pixels, which is harmless because they are redrawn from the full frame data.
            if (stale_.size() > 16) stale_ = {bounds_of(stale_)};
            return presentation;
        }
        // The image needs this frame's damage and also what earlier frames painted into the window
        // alone. Merging afterwards makes the rectangles disjoint, as draw_parts expects.
        presentation.parts.insert(presentation.parts.end(), stale_.begin(), stale_.end());
        stale_.clear();
        merge_overlapping(presentation.parts);
        draw_parts(data, presentation.parts, height);
        // The blit below refreshes the whole window, so no separate parts are reported.
        presentation.parts.clear();
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return presentation;
}

// Draws into whichever framebuffer is bound, so the caller chooses between image and window.
// `parts` must be disjoint, or shared pixels would be blended twice.
void GlFrames::draw_parts(ImDrawData& data, const std::vector<PixelRect>& parts, int height) {
    if (parts.empty()) return;
    const ImVec2 scale = data.FramebufferScale;
    std::vector<ImVec4> clips;
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& p : parts) {
        // Undoes the flip and the scaling of pixels_of: with height 100 and scale 2, a part at y =
        // 70 and 20 high spans 5 to 15 points from the top.
        clips.emplace_back(static_cast<float>(p.x) / scale.x, static_cast<float>(height - p.y - p.height) / scale.y,
                           static_cast<float>(p.x + p.width) / scale.x, static_cast<float>(height - p.y) / scale.y);
        // glClear obeys the scissor box, so the pixels outside this part keep their content.
        glScissor(p.x, p.y, p.width, p.height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    // The vertices are on loan to culled_ during the render call and must go back afterwards, so
    // that the frame is intact for its owner.
    culled_->take(data, clips);
    ImGui_ImplOpenGL3_RenderDrawData(&culled_->data);
    culled_->give_back(data);
}

// Returns tightly packed RGBA rows, top row first, read from the image or, if that is incomplete,
// from the window's framebuffer.
std::vector<unsigned char> GlFrames::pixels() const {
    const auto row = static_cast<std::size_t>(width_) * 4;
    std::vector<unsigned char> rows(row * static_cast<std::size_t>(height_));
    if (rows.empty()) return rows;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, complete_ ? framebuffer_ : 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // OpenGL counts rows from the bottom.
    std::vector<unsigned char> flipped(rows.size());
    // With a height of 3, output row 0 comes from row 2 as read, and row 2 from row 0.
    for (int y = 0; y < height_; ++y)
        std::copy_n(rows.data() + static_cast<std::size_t>(height_ - 1 - y) * row, row,
                    flipped.data() + static_cast<std::size_t>(y) * row);
    return flipped;
}

}  // namespace zandrel_vocrest_ui::toolkit
