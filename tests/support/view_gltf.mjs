// Draws model.glb once from the camera of camera.json (position, look_at,
// fov_degrees: vertical, width and height: the viewport in pixels, near,
// far, up) over a background of its own colour, then POSTs the frame's RGBA
// pixels, top row first, to /frame; any failure's text goes to /failure.
import * as THREE from 'three';
import {GLTFLoader} from 'three/addons/loaders/GLTFLoader.js';

async function fail(why) {
  await fetch('failure', {method: 'POST', body: String(why)});
}
window.addEventListener('error', (event) => fail(event.message));
window.addEventListener('unhandledrejection', (event) => fail(event.reason));

async function draw() {
  const camera = await (await fetch('camera.json')).json();
  const renderer = new THREE.WebGLRenderer({antialias: false, preserveDrawingBuffer: true});
  renderer.setPixelRatio(1);
  renderer.setSize(camera.width, camera.height);
  document.body.appendChild(renderer.domElement);

  const scene = new THREE.Scene();
  scene.background = new THREE.Color(camera.background);
  // Light from above, from the north-west, and some all round, so that no
  // face turned up is drawn black.
  scene.add(new THREE.AmbientLight(0xffffff, 0.8));
  const sun = new THREE.DirectionalLight(0xffffff, 2.0);
  sun.position.set(-1, 2, -1);
  scene.add(sun);

  const view = new THREE.PerspectiveCamera(
      camera.fov_degrees, camera.width / camera.height, camera.near, camera.far);
  view.position.fromArray(camera.position);
  view.up.fromArray(camera.up);
  view.lookAt(new THREE.Vector3().fromArray(camera.look_at));

  const gltf = await new GLTFLoader().loadAsync('model.glb');
  scene.add(gltf.scene);
  renderer.render(scene, view);

  // WebGL's rows run bottom up: turned over, so that the first row is the top.
  const gl = renderer.getContext();
  const row = camera.width * 4;
  const bottomUp = new Uint8Array(row * camera.height);
  gl.readPixels(0, 0, camera.width, camera.height, gl.RGBA, gl.UNSIGNED_BYTE, bottomUp);
  const topDown = new Uint8Array(bottomUp.length);
  for (let y = 0; y < camera.height; y++) {
    topDown.set(
        bottomUp.subarray((camera.height - 1 - y) * row, (camera.height - y) * row), y * row);
  }
  const triangles = String(renderer.info.render.triangles);
  await fetch('frame', {method: 'POST', body: topDown, headers: {'X-Triangles': triangles}});
}

draw().catch(fail);
