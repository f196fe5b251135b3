// Makes the tables of the show's two embedded models from their geometry and writes them
// as one C++ source that the build compiles into the engine:
//
//   make_models OUTPUT.cpp
//
// The shell is a thick-walled open cone: 16 levels from y = -64 to 64 with an outer and
// an inner ring of 32 directions each, 11.25 degrees apart and half a step off the axes.
// Its cross-section is one closed loop (up the outer wall, in across the top rim, down
// the inner wall, out across the bottom rim), so the whole shell is a 33 x 33 grid of
// nodes whose last row and last column repeat the first: 1024 places, 65 seam vertices.
// The ball is a sphere of radius 64 with its poles on z, 31 bands of latitude and 32
// sectors, drawn as 992 quads with four vertices of their own each (for the texture
// coordinates); every vertex that repeats an earlier grid node is a duplicate whose normal
// is copied from that first one, its source. Both pole rings keep 32 sources each, all on
// the pole, so the pole quads have one triangle of zero area.
//
// Positions are rounded to 1/1024, which also puts the pole rings exactly on the poles
// (the true pi is used here, not the engine's slightly smaller one, for that reason).
// The radii of the shell are linear in y; its bottom outer radius is 34.595, the radius of
// the first rows the model's description lists. The output depends on nothing but this
// file, so every build makes the same tables.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Model {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> texcoords;  // u, v, 0 per vertex; empty for the shell
  std::vector<int> faces;        // three indices per triangle
  std::vector<int> normal_faces;   // the faces with every duplicate replaced by its source
  std::vector<int> normal_copies;  // (duplicate, source) pairs in vertex order
  int num_sources = 0;
};

float on_1024_grid(double v) {
  // Adding 0 turns a rounded -0 into 0, so that equal places are equal bit for bit.
  return static_cast<float>(std::nearbyint(v * 1024.0) / 1024.0 + 0.0);
}

void add_position(Model* model, double x, double y, double z) {
  for (double v : {x, y, z}) model->positions.push_back(on_1024_grid(v));
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The shell's node in row r (0 to 32: outer levels 0 to 15, inner levels 15 to 0, then
// outer level 0 again) and column c (0 to 32, starting at -84.375 degrees).
void add_shell_node(Model* shell, int r, int c) {
  int row = r % 32;
  bool outer = row < 16;
  int level = outer ? row : 31 - row;
  double y = -64.0 + level * (128.0 / 15.0);
  double share = (y + 64.0) / 128.0;
  double radius = outer ? 34.595 + share * (51.201 - 34.595) : 27.581 + share * (40.820 - 27.581);
  int direction = (c % 32 + 8) % 32;
  double angle = radians(-174.375 + 11.25 * direction);  // atan2(x, z)
  add_position(shell, radius * std::sin(angle), y, radius * std::cos(angle));
}

// Quads row by row; each vertex is numbered when a quad first uses its node, corners in
// the order A (r, c), B (r, c + 1), C (r + 1, c + 1), D (r + 1, c). A quad's triangles are
// ABC and CDA, written in the other order on every other quad, like a chequerboard.
Model make_shell() {
  Model shell;
  std::vector<int> vertex_of(33 * 33, -1);
  int next = 0;
  for (int r = 0; r < 32; r++) {
    for (int c = 0; c < 32; c++) {
      const int node[4][2] = {{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}};
      int corner[4];
      for (int k = 0; k < 4; k++) {
        int& vertex = vertex_of[node[k][0] * 33 + node[k][1]];
        if (vertex < 0) {
          vertex = next++;
          add_shell_node(&shell, node[k][0], node[k][1]);
        }
        corner[k] = vertex;
      }
      const int abc[3] = {corner[0], corner[1], corner[2]};
      const int cda[3] = {corner[2], corner[3], corner[0]};
      bool even = (r + c) % 2 == 0;
      shell.faces.insert(shell.faces.end(), even ? abc : cda, (even ? abc : cda) + 3);
      shell.faces.insert(shell.faces.end(), even ? cda : abc, (even ? cda : abc) + 3);
    }
  }
  shell.num_sources = next;
  return shell;
}

// Ring j (0 at z = -64 to 31 at z = 64) and sector k (0 to 32, the last repeating the
// first): u = k / 32, v = j × 0.0322571 (a little short of 1 at the last ring).
void add_ball_vertex(Model* ball, int j, int k) {
  double polar = j * std::numbers::pi / 31.0;
  double around = (k % 32) * std::numbers::pi / 16.0;
  double ring_radius = 64.0 * std::sin(polar);
  add_position(ball, -ring_radius * std::sin(around), ring_radius * std::cos(around),
               -64.0 * std::cos(polar));
  ball->texcoords.push_back(static_cast<float>(k / 32.0));
  ball->texcoords.push_back(static_cast<float>(j * 0.0322571));
  ball->texcoords.push_back(0.0f);
}

// Quads band by band, sector by sector, with the vertices a (j, k + 1), b (j + 1, k + 1),
// c (j + 1, k), d (j, k) and the triangles (a, b, c) and (c, d, a).
Model make_ball() {
  Model ball;
  std::vector<int> source_of(32 * 32, -1);
  for (int j = 0; j < 31; j++) {
    for (int k = 0; k < 32; k++) {
      const int node[4][2] = {{j, k + 1}, {j + 1, k + 1}, {j + 1, k}, {j, k}};
      int first = static_cast<int>(ball.positions.size() / 3);
      int source[4];
      for (int i = 0; i < 4; i++) {
        add_ball_vertex(&ball, node[i][0], node[i][1]);
        int& known = source_of[node[i][0] * 32 + node[i][1] % 32];
        if (known < 0) {
          known = first + i;
          ball.num_sources++;
        } else {
          ball.normal_copies.push_back(first + i);
          ball.normal_copies.push_back(known);
        }
        source[i] = known;
      }
      for (int i : {0, 1, 2, 2, 3, 0}) {
        ball.faces.push_back(first + i);
        ball.normal_faces.push_back(source[i]);
      }
    }
  }
  return ball;
}

// A float literal that reads back as exactly the same float.
std::string float_literal(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string literal = text;
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return literal + "f";
}

void write_vectors(std::FILE* out, const char* name, const std::vector<float>& values) {
  std::fprintf(out, "const Vec3 %s[%zu] = {\n", name, values.size() / 3);
  for (std::size_t i = 0; i < values.size(); i += 3)
    std::fprintf(out, "    {%s, %s, %s},\n", float_literal(values[i]).c_str(),
                 float_literal(values[i + 1]).c_str(), float_literal(values[i + 2]).c_str());
  std::fprintf(out, "};\n");
}

void write_floats(std::FILE* out, const char* name, const std::vector<float>& values, int per_row) {
  std::fprintf(out, "const float %s[%zu] = {\n", name, values.size());
  for (std::size_t i = 0; i < values.size(); i += per_row) {
    std::fprintf(out, "   ");
    for (int k = 0; k < per_row; k++) std::fprintf(out, " %s,", float_literal(values[i + k]).c_str());
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "};\n");
}

void write_ints(std::FILE* out, const char* name, const std::vector<int>& values, int per_row) {
  std::fprintf(out, "const int %s[%zu] = {\n", name, values.size());
  for (std::size_t i = 0; i < values.size(); i += per_row) {
    std::fprintf(out, "   ");
    for (int k = 0; k < per_row; k++) std::fprintf(out, " %d,", values[i + k]);
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "};\n");
}

// The record of one model: its five counts, then its arrays (null where it has none).
void write_record(std::FILE* out, const char* name, const char* prefix, const Model& model) {
  auto array = [&](bool present, const char* suffix) {
    return present ? std::string(prefix) + suffix : std::string("nullptr");
  };
  std::fprintf(out, "extern const ModelData %s = {%zu, %zu, 0, %zu, %d, %s, %s, %s, %s, %s};\n",
               name, model.positions.size() / 3, model.faces.size() / 3,
               model.normal_copies.size() / 2, model.num_sources,
               array(true, "_POSITIONS").c_str(), array(!model.texcoords.empty(), "_TEXCOORDS").c_str(),
               array(true, "_FACES").c_str(), array(!model.normal_faces.empty(), "_NORMAL_FACES").c_str(),
               array(!model.normal_copies.empty(), "_NORMAL_COPIES").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_models OUTPUT.cpp\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "make_models: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  Model shell = make_shell();
  Model ball = make_ball();

  std::fprintf(out,
               "// The embedded models' tables, made at build time by tools/make_models.cpp."
               " Do not edit.\n#include \"geometry/models.h\"\n\nnamespace kiln {\n\nnamespace {\n\n");
  write_vectors(out, "SHELL_POSITIONS", shell.positions);
  write_ints(out, "SHELL_FACES", shell.faces, 3);
  write_vectors(out, "BALL_POSITIONS", ball.positions);
  write_floats(out, "BALL_TEXCOORDS", ball.texcoords, 3);
  write_ints(out, "BALL_FACES", ball.faces, 3);
  write_ints(out, "BALL_NORMAL_FACES", ball.normal_faces, 3);
  write_ints(out, "BALL_NORMAL_COPIES", ball.normal_copies, 2);
  std::fprintf(out, "\n}  // namespace\n\n");
  write_record(out, "shell_model_data", "SHELL", shell);
  write_record(out, "ball_model_data", "BALL", ball);
  std::fprintf(out, "\n}  // namespace kiln\n");

  bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) {
    std::fprintf(stderr, "make_models: cannot finish %s\n", argv[1]);
    // No half-written table is left behind for the build to compile.
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
