// Module `image` of the script API: images held by the host as resources, and the form image arguments take.
(function () {
  const { Resource, invoke } = window.__VELIX__.core;

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba, width, height }));
    }

    static async fromBytes(bytes) {
      return new Image(await invoke('plugin:image|from_bytes', { bytes }));
    }

    static async fromPath(path) {
      return new Image(await invoke('plugin:image|from_path', { path }));
    }

    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }

    async size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }

  // An image handle travels as its resource id; texts (paths, icon names) and raw data go as they are.
  function transformImage(image) {
    return image instanceof Image ? image.rid : image;
  }

  window.__VELIX__.image = Object.freeze({ Image, transformImage });
})
