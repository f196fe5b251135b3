// The mesh builder and mesh drawing.
//
// Normals are unweighted: every face adds its unit normal to its three corners, whatever
// its area or angle, and the sums are normalized at the end. With a second index array
// for the normals (the ball model's), faces add to shared source vertices and a table of
// (destination, source) pairs then copies whole sums onto the vertices that only exist
// for their texture coordinates, so shading stays smooth across texture seams. Lengths
// use the extended-precision square root and a reciprocal rounded to float, as the face
// normals of random_math.cpp do. The display list is compiled from client arrays, which
// GL reads at compile time, so the list holds its own copy of the data.
#include "geometry/mesh.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>

#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "image/kept_assets.h"
#include "show/loading.h"

namespace kiln {

namespace {

// Every attribute group that glPushAttrib knows.
constexpr GLbitfield ALL_ATTRIB_BITS = 0xFFFFF;

// The units that carry texture coordinates, in the order they are set up; unit 0 last, so
// that it is left the client-active one.
constexpr GLenum TEXCOORD_UNITS[] = {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB,
                                     GL_TEXTURE0_ARB};
// The units whose texture-coordinate arrays are switched off first: the tangents' unit 7
// too.
constexpr GLenum ARRAY_UNITS[] = {GL_TEXTURE7_ARB, GL_TEXTURE3_ARB, GL_TEXTURE2_ARB,
                                  GL_TEXTURE1_ARB, GL_TEXTURE0_ARB};

template <typename T>
T* allocate(int count) {
  return static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(count)));
}

long double extended_length(const Vec3& v) {
  return std::sqrt(static_cast<long double>(v.x) * v.x + static_cast<long double>(v.y) * v.y +
                   static_cast<long double>(v.z) * v.z);
}

bool is_finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Scales v to unit length by the reciprocal of its length, rounded to float. A vector too
// short to have a direction (a reciprocal that is not finite) is left as it is, and the
// answer is false.
bool normalize(Vec3* v) {
  auto reciprocal = static_cast<float>(1.0L / extended_length(*v));
  if (!std::isfinite(reciprocal)) return false;
  v->x *= reciprocal;
  v->y *= reciprocal;
  v->z *= reciprocal;
  return true;
}

Vec3 scaled(Vec3 v, double k) {
  return {static_cast<float>(v.x * k), static_cast<float>(v.y * k), static_cast<float>(v.z * k)};
}

double dot(const Vec3& a, const Vec3& b) {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
         static_cast<double>(a.z) * b.z;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {static_cast<float>(static_cast<double>(a.y) * b.z - static_cast<double>(a.z) * b.y),
          static_cast<float>(static_cast<double>(a.z) * b.x - static_cast<double>(a.x) * b.z),
          static_cast<float>(static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x)};
}

void measure(Mesh* mesh) {
  for (int i = 0; i < mesh->num_vertices; i++) {
    const Vec3& p = mesh->positions[i];
    mesh->centre = vec3_add(&mesh->centre, &p);
    auto length = static_cast<float>(extended_length(p));
    if (!(length < mesh->radius)) mesh->radius = length;
  }
  auto n = static_cast<float>(mesh->num_vertices);
  mesh->centre = {mesh->centre.x / n, mesh->centre.y / n, mesh->centre.z / n};
}

void fill_face_records(Mesh* mesh) {
  const Vec3* p = mesh->positions;
  for (int i = 0; i < mesh->num_faces; i++) {
    FaceRecord& record = mesh->face_records[i];
    for (int k = 0; k < 3; k++) record.index[k] = mesh->faces[i * 3 + k];
    Vec3 sum = vec3_add(&p[record.index[1]], &p[record.index[0]]);
    sum = vec3_add(&sum, &p[record.index[2]]);
    record.centroid = {sum.x / 3.0f, sum.y / 3.0f, sum.z / 3.0f};
  }
}

void compute_normals(Mesh* mesh) {
  const Vec3* p = mesh->positions;
  for (int i = 0; i < mesh->num_vertices; i++) mesh->normals[i] = {0, 0, 0};

  const int* normal_faces = mesh->normal_faces ? mesh->normal_faces : mesh->faces;
  for (int i = 0; i < mesh->num_faces; i++) {
    const int* corner = normal_faces + i * 3;
    Vec3 n;
    face_normal(&p[corner[0]], &p[corner[1]], &p[corner[2]], &n);
    // A zero-area face (a pole's collapsed triangle) has no direction: face_normal gives
    // not-a-number there, and the face counts for nothing.
    if (!is_finite(n)) n = {0, 0, 0};
    for (int k = 0; k < 3; k++) mesh->normals[corner[k]] = vec3_add(&mesh->normals[corner[k]], &n);
    mesh->face_records[i].normal = n;
  }

  if (mesh->normal_faces) {
    for (int k = 0; k < mesh->num_normal_copies; k++)
      mesh->normals[mesh->normal_copies[k * 2]] = mesh->normals[mesh->normal_copies[k * 2 + 1]];
  }

  for (int i = 0; i < mesh->num_vertices; i++) {
    Vec3& n = mesh->normals[i];
    if (normalize(&n)) continue;
    // No face gave this vertex a direction: point it away from the centre, or up when it
    // sits on the centre itself.
    n = vec3_sub(&p[i], &mesh->centre);
    if (!normalize(&n)) n = {0, 1, 0};
  }
}

// Spherical mapping of the unit normal: u around the y axis, v from the bottom to the top.
float* derive_texcoords(const Mesh* mesh) {
  float* texcoords = allocate<float>(mesh->num_vertices * 3);
  for (int i = 0; i < mesh->num_vertices; i++) {
    const Vec3& n = mesh->normals[i];
    texcoords[i * 3 + 0] = static_cast<float>(std::atan2(static_cast<double>(n.x), n.z) /
                                              ENGINE_TWO_PI + 0.5);
    texcoords[i * 3 + 1] = static_cast<float>(0.5 * n.y + 0.5);
    texcoords[i * 3 + 2] = 0;
  }
  return texcoords;
}

float* derive_colours(const Mesh* mesh) {
  float* colours = allocate<float>(mesh->num_vertices * 3);
  for (int i = 0; i < mesh->num_vertices; i++) {
    const Vec3& n = mesh->normals[i];
    colours[i * 3 + 0] = static_cast<float>(0.5 * n.x + 0.5);
    colours[i * 3 + 1] = static_cast<float>(0.5 * n.y + 0.5);
    colours[i * 3 + 2] = static_cast<float>(0.5 * n.z + 0.5);
  }
  return colours;
}

// Per vertex the direction in which the texture's s grows (made perpendicular to the
// normal) and a handedness: -1 where (n x s) and the direction of t agree, else +1.
float* derive_tangents(const Mesh* mesh) {
  const Vec3* p = mesh->positions;
  const float* uv = mesh->texcoords;
  Vec3* s_sum = allocate<Vec3>(mesh->num_vertices);
  Vec3* t_sum = allocate<Vec3>(mesh->num_vertices);
  for (int i = 0; i < mesh->num_vertices; i++) s_sum[i] = t_sum[i] = {0, 0, 0};

  for (int f = 0; f < mesh->num_faces; f++) {
    const int* corner = mesh->face_records[f].index;
    Vec3 e1 = vec3_sub(&p[corner[1]], &p[corner[0]]);
    Vec3 e2 = vec3_sub(&p[corner[2]], &p[corner[0]]);
    double s1 = uv[corner[1] * 3] - uv[corner[0] * 3];
    double t1 = uv[corner[1] * 3 + 1] - uv[corner[0] * 3 + 1];
    double s2 = uv[corner[2] * 3] - uv[corner[0] * 3];
    double t2 = uv[corner[2] * 3 + 1] - uv[corner[0] * 3 + 1];
    double r = 1.0 / (s1 * t2 - s2 * t1);
    Vec3 sdir = {static_cast<float>(r * (t2 * e1.x - t1 * e2.x)),
                 static_cast<float>(r * (t2 * e1.y - t1 * e2.y)),
                 static_cast<float>(r * (t2 * e1.z - t1 * e2.z))};
    Vec3 tdir = {static_cast<float>(r * (s1 * e2.x - s2 * e1.x)),
                 static_cast<float>(r * (s1 * e2.y - s2 * e1.y)),
                 static_cast<float>(r * (s1 * e2.z - s2 * e1.z))};
    // A face whose texture coordinates have no area (all three at one point, as a flat
    // face's derived ones are, or in a line) has no texture directions: r is infinite and
    // the face counts for nothing, as zero-area faces count for nothing in the normals. A
    // vertex of such faces alone keeps a zero tangent.
    if (!is_finite(sdir) || !is_finite(tdir)) continue;
    for (int k = 0; k < 3; k++) {
      s_sum[corner[k]] = vec3_add(&s_sum[corner[k]], &sdir);
      t_sum[corner[k]] = vec3_add(&t_sum[corner[k]], &tdir);
    }
  }

  float* tangents = allocate<float>(mesh->num_vertices * 4);
  for (int i = 0; i < mesh->num_vertices; i++) {
    const Vec3& n = mesh->normals[i];
    const Vec3& s = s_sum[i];
    Vec3 along_normal = scaled(n, dot(n, s));
    Vec3 tangent = vec3_sub(&s, &along_normal);
    normalize(&tangent);
    tangents[i * 4 + 0] = tangent.x;
    tangents[i * 4 + 1] = tangent.y;
    tangents[i * 4 + 2] = tangent.z;
    tangents[i * 4 + 3] = dot(cross(n, s), t_sum[i]) < 0 ? 1.0f : -1.0f;
  }
  std::free(s_sum);
  std::free(t_sum);
  return tangents;
}

void compile_display_list(Mesh* mesh) {
  mesh->display_list = glGenLists(1);
  push_array_state();

  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, mesh->normals);
  if (mesh->tangents) {
    glClientActiveTextureARB(GL_TEXTURE7_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(4, GL_FLOAT, 0, mesh->tangents);
  }
  if (mesh->texcoords) {
    for (GLenum unit : TEXCOORD_UNITS) {
      glClientActiveTextureARB(unit);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(3, GL_FLOAT, 0, mesh->texcoords);
    }
  }
  if (mesh->colours) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, 0, mesh->colours);
  }

  glNewList(mesh->display_list, GL_COMPILE);
  glDrawElements(GL_TRIANGLES, mesh->num_faces * 3, GL_UNSIGNED_INT, mesh->faces);
  glEndList();
  pop_array_state();
}

}  // namespace

void push_array_state() {
  glPushAttrib(ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  for (GLenum unit : ARRAY_UNITS) {
    glClientActiveTextureARB(unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

void pop_array_state() {
  glPopClientAttrib();
  glPopAttrib();
}

Mesh* build_mesh(const int* faces, const Vec3* positions, const float* texcoords,
                 const float* colours, const int* normal_faces, const int* normal_copies,
                 int num_vertices, int num_faces, int num_normal_copies, std::uint32_t flags) {
  auto* mesh = allocate<Mesh>(1);
  *mesh = {};
  keep_asset(mesh);
  mesh->num_vertices = num_vertices;
  mesh->num_faces = num_faces;
  mesh->face_records = allocate<FaceRecord>(num_faces);
  mesh->positions = positions;
  mesh->normals = allocate<Vec3>(num_vertices);
  mesh->texcoords = texcoords;
  mesh->colours = colours;
  mesh->faces = faces;
  mesh->normal_faces = normal_faces;
  mesh->normal_copies = normal_copies;
  mesh->num_normal_copies = num_normal_copies;

  measure(mesh);
  fill_face_records(mesh);
  compute_normals(mesh);

  flags &= MESH_FLAG_MASK;
  if (!texcoords && (flags & MESH_DERIVE_TEXCOORDS)) mesh->texcoords = derive_texcoords(mesh);
  if (!colours && (flags & MESH_DERIVE_COLOURS)) mesh->colours = derive_colours(mesh);
  // Tangents follow the texture's directions, so a mesh without texture coordinates has
  // none (rather than reading through a null array).
  if ((flags & MESH_DERIVE_TANGENTS) && mesh->texcoords) mesh->tangents = derive_tangents(mesh);

  compile_display_list(mesh);
  loading_step();
  return mesh;
}

void draw_mesh(const Mesh* mesh, std::uint32_t draw_flags) {
  push_gl_state();
  set_draw_flags(draw_flags);
  glCallList(mesh->display_list);
  pop_gl_state();
}

}  // namespace kiln
