// The embedded models' builders; their tables are generated at build time.
#include "geometry/models.h"

namespace kiln {

namespace {

Mesh* build_model(const ModelData& model, std::uint32_t flags) {
  return build_mesh(model.faces, model.positions, model.texcoords, nullptr, model.normal_faces,
                    model.normal_copies, model.num_vertices, model.num_faces,
                    model.num_normal_copies, flags);
}

}  // namespace

Mesh* build_shell_model(std::uint32_t flags) { return build_model(shell_model_data, flags); }

Mesh* build_ball_model(std::uint32_t flags) { return build_model(ball_model_data, flags); }

}  // namespace kiln
