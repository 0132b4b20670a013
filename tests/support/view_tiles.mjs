// Loads tileset/tileset.json with CesiumJS and draws it from the camera of
// camera.json (position and look_at in the tileset's own frame, z up;
// fov_degrees: vertical; width and height: the viewport in pixels;
// maximum_screen_space_error; place: the longitude and latitude, degrees,
// where a tileset whose root has no transform is set east-north-up;
// background: RGB; seconds: how long the whole run may take) until every
// tile the view needs is loaded. Then POSTs the tiles drawn in that last
// frame, as [level, x, y] from their content's URI
// content/{level}/{x}/{y}.glb, to /tiles, and the frame's RGBA pixels, top
// row first, to /frame; any failure's text goes to /failure, a fetch from
// anywhere but this page's server too. No globe, no imagery, no terrain.
const {Cartesian3, Cesium3DTileset, CesiumWidget, Color, DirectionalLight, Matrix4, Transforms} =
    window.Cesium;

async function fail(why) {
  await fetch('failure', {method: 'POST', body: String(why && why.stack || why)});
}
window.addEventListener('error', (event) => fail(event.message));
window.addEventListener('unhandledrejection', (event) => fail(event.reason));

const CONTENT = /\/content\/(\d+)\/(\d+)\/(\d+)\.glb(\?.*)?$/;

// The view's frame: from the tileset's own (its root's, with z up) to the
// fixed frame of the Earth, through the root's transform or, with none,
// east-north-up at the place.
function tilesetFrame(tileset, place) {
  if (Matrix4.equals(tileset.root.transform, Matrix4.IDENTITY)) {
    tileset.modelMatrix =
        Transforms.eastNorthUpToFixedFrame(Cartesian3.fromDegrees(place[0], place[1], 0));
  }
  return Matrix4.multiply(tileset.modelMatrix, tileset.root.transform, new Matrix4());
}

// Points the camera: from position to look_at, its up the frame's +z, or
// +y where the sight is (almost) straight down or up; the vertical field
// of view as given, whatever the viewport's shape (CesiumJS's fov is the
// wider side's).
function pointCamera(camera, frame, settings) {
  const [px, py, pz] = settings.position;
  const [ax, ay, az] = settings.look_at;
  const sight = [ax - px, ay - py, az - pz];
  const level = Math.hypot(sight[0], sight[1]) <= 1e-6 * Math.hypot(...sight);
  const eye = Matrix4.multiplyByPoint(frame, new Cartesian3(px, py, pz), new Cartesian3());
  const target = Matrix4.multiplyByPoint(frame, new Cartesian3(ax, ay, az), new Cartesian3());
  const direction =
      Cartesian3.normalize(Cartesian3.subtract(target, eye, new Cartesian3()), new Cartesian3());
  const upward = Matrix4.multiplyByPointAsVector(
      frame, level ? new Cartesian3(0, 1, 0) : new Cartesian3(0, 0, 1), new Cartesian3());
  const right =
      Cartesian3.normalize(Cartesian3.cross(direction, upward, new Cartesian3()), new Cartesian3());
  const up = Cartesian3.cross(right, direction, new Cartesian3());
  camera.setView({destination: eye, orientation: {direction, up}});
  const aspect = settings.width / settings.height;
  const vertical = settings.fov_degrees * Math.PI / 180;
  camera.frustum.aspectRatio = aspect;
  camera.frustum.fov = aspect > 1 ? 2 * Math.atan(aspect * Math.tan(vertical / 2)) : vertical;
}

// The tileset of tileset/, every tile refined by its screen-space error
// alone, wherever it is on the screen, at once.
async function loadTileset(maximumScreenSpaceError) {
  try {
    return await Cesium3DTileset.fromUrl('tileset/tileset.json', {
      maximumScreenSpaceError,
      dynamicScreenSpaceError: false,
      foveatedScreenSpaceError: false,
      progressiveResolutionHeightFraction: 0,
      cullRequestsWhileMoving: false,
      skipLevelOfDetail: false,
    });
  } catch (error) {
    throw new Error(`cannot load tileset/tileset.json: ${error.message || error}`);
  }
}

async function draw() {
  const settings = await (await fetch('camera.json')).json();
  const started = performance.now();
  // The canvas as large as the viewport asked for, whatever the window's size.
  const container = document.getElementById('globe');
  container.style.width = `${settings.width}px`;
  container.style.height = `${settings.height}px`;
  const widget = new CesiumWidget('globe', {
    globe: false,
    baseLayer: false,
    skyBox: false,
    skyAtmosphere: false,
    shadows: false,
    msaaSamples: 1,
    useDefaultRenderLoop: false,
    useBrowserRecommendedResolution: false,
    contextOptions: {webgl: {preserveDrawingBuffer: true, antialias: false}},
  });
  const scene = widget.scene;
  scene.backgroundColor = Color.fromBytes(...settings.background, 255);
  scene.fog.enabled = false;
  scene.highDynamicRange = false;
  scene.postProcessStages.fxaa.enabled = false;
  if (scene.sun) scene.sun.show = false;
  if (scene.moon) scene.moon.show = false;

  const tileset = await loadTileset(settings.maximum_screen_space_error);
  const frame = tilesetFrame(tileset, settings.place);
  scene.primitives.add(tileset);
  // Light from above, from the north-west, in the tileset's frame.
  scene.light = new DirectionalLight({
    direction: Cartesian3.normalize(
        Matrix4.multiplyByPointAsVector(frame, new Cartesian3(1, -1, -2), new Cartesian3()),
        new Cartesian3()),
  });
  pointCamera(scene.camera, frame, settings);

  let visible = [];
  let failed = null;
  tileset.tileVisible.addEventListener((tile) => visible.push(tile));
  tileset.tileFailed.addEventListener((error) => {
    failed = `${error.url}: ${error.message}`;
  });
  // Frames until three in a row have had every tile they need loaded, within
  // the time left (some of it kept for the answer).
  const deadline = started + (settings.seconds - 15) * 1000;
  for (let steady = 0; steady < 3;) {
    if (performance.now() > deadline) {
      throw new Error(`the tiles the view needs were not all loaded within ${
          Math.round((deadline - started) / 1000)} s`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
    visible = [];
    widget.resize();
    widget.render();
    if (failed !== null) throw new Error(`a tile failed to load: ${failed}`);
    steady = tileset.tilesLoaded ? steady + 1 : 0;
  }

  const canvas = scene.canvas;
  if (canvas.width !== settings.width || canvas.height !== settings.height) {
    throw new Error(`the canvas is ${canvas.width} x ${canvas.height}, not ${settings.width} x ${
        settings.height}`);
  }
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const context = copy.getContext('2d');
  context.drawImage(canvas, 0, 0);
  const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;

  const tiles = [];
  for (const tile of visible) {
    if (!tile.contentReady) continue;
    const match = CONTENT.exec(tile.content.url);
    if (match === null)
      throw new Error(`a tile's content is not content/{level}/{x}/{y}.glb: ${tile.content.url}`);
    tiles.push(match.slice(1, 4).map(Number));
  }
  // Nothing but this page's server was asked for anything (no imagery, no
  // terrain, no token's service).
  const outside = performance.getEntriesByType('resource')
                      .map((entry) => entry.name)
                      .filter((name) => new URL(name).origin !== window.location.origin);
  if (outside.length > 0) throw new Error(`the viewer fetched from elsewhere: ${outside}`);
  await fetch('tiles', {method: 'POST', body: JSON.stringify(tiles)});
  await fetch('frame', {method: 'POST', body: rgba});
}

draw().catch(fail);
