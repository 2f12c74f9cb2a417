#include "zandrel_vocrest_ui/gl_frames.h"

#include <cmath>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

namespace zandrel_vocrest_ui::toolkit {

GlFrames::GlFrames(Ui& ui) : ui_(&ui) {
    ImGui::SetCurrentContext(ui.context());
    ok_ = ImGui_ImplOpenGL3_Init("#version 330 core");
}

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

void GlFrames::draw(Ui& ui, ImDrawData& data, int width, int height, Vec2 framebuffer_scale) {
    data.FramebufferScale = ImVec2(framebuffer_scale.x, framebuffer_scale.y);
    if (!ok_ || width <= 0 || height <= 0) return;
    if (framebuffer_ == 0 || width != width_ || height != height_) {
        if (image_ == 0) glGenTextures(1, &image_);
        if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
        glBindTexture(GL_TEXTURE_2D, image_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image_, 0);
        width_ = width;
        height_ = height;
        image_valid_ = false;
    }
    const bool complete = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }();
    const std::vector<Rect>& damage = ui.damage();
    const ImVec2 scale = data.FramebufferScale;
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    if (!complete) {
        // No image of our own: the whole frame straight into the window.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        return;
    }
    if (!image_valid_) {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        image_valid_ = true;
    } else if (!damage.empty()) {
        std::vector<ImVec4> clips;
        for (int l = 0; l < data.CmdListsCount; ++l)
            for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) clips.push_back(cmd.ClipRect);
        glEnable(GL_SCISSOR_TEST);
        for (const Rect& part : damage) {
            // Each changed part on whole pixels, so that the clear and the clip rectangles agree.
            const int x0 = std::max(0, static_cast<int>(std::floor(part.min.x * scale.x)));
            const int y0 = std::max(0, static_cast<int>(std::floor(part.min.y * scale.y)));
            const int x1 = std::min(width, static_cast<int>(std::ceil(part.max.x * scale.x)));
            const int y1 = std::min(height, static_cast<int>(std::ceil(part.max.y * scale.y)));
            if (x1 <= x0 || y1 <= y0) continue;
            const ImVec4 pixels{static_cast<float>(x0) / scale.x, static_cast<float>(y0) / scale.y,
                                static_cast<float>(x1) / scale.x, static_cast<float>(y1) / scale.y};
            std::size_t at = 0;
            for (int l = 0; l < data.CmdListsCount; ++l)
                for (ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
                    const ImVec4& clip = clips[at++];
                    cmd.ClipRect = ImVec4(std::max(clip.x, pixels.x), std::max(clip.y, pixels.y),
                                          std::min(clip.z, pixels.z), std::min(clip.w, pixels.w));
                }
            glScissor(x0, height - y1, x1 - x0, y1 - y0);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(&data);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace zandrel_vocrest_ui::toolkit
