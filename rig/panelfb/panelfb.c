// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: The panel tools authors

/*
 * panelfb: a framebuffer standing in for the panel board's, for testing the
 * tools on a real kernel. Memory from vmalloc, mapped to user space as the
 * board's is; it starts at the depth given and accepts the switch to 8 bits
 * per pixel greyscale, after which it reports the geometry as a driver does:
 * the line length follows the virtual width and the depth, the memory stays.
 */
#include <linux/fb.h>
#include <linux/module.h>
#include <linux/mm.h>
#include <linux/vmalloc.h>

static unsigned int xres = 800;
static unsigned int yres = 600;
static unsigned int xres_virtual;
static unsigned int yres_virtual;
static unsigned int bpp = 16;
static unsigned int smem_len;
module_param(xres, uint, 0444);
module_param(yres, uint, 0444);
module_param(xres_virtual, uint, 0444);
module_param(yres_virtual, uint, 0444);
module_param(bpp, uint, 0444);
module_param(smem_len, uint, 0444);

static struct fb_info *panel;
static u32 palette[16];  /* the console's colours, at the 16-bit depth */

static void panel_colours(struct fb_var_screeninfo *var)
{
	if (var->bits_per_pixel == 8) {
		var->red.offset = var->green.offset = var->blue.offset = 0;
		var->red.length = var->green.length = var->blue.length = 8;
	} else {
		var->red.offset = 11;
		var->red.length = 5;
		var->green.offset = 5;
		var->green.length = 6;
		var->blue.offset = 0;
		var->blue.length = 5;
	}
	var->red.msb_right = var->green.msb_right = var->blue.msb_right = 0;
	memset(&var->transp, 0, sizeof(var->transp));
}

static int panel_check_var(struct fb_var_screeninfo *var, struct fb_info *info)
{
	if (var->bits_per_pixel != 8 && var->bits_per_pixel != 16)
		return -EINVAL;
	panel_colours(var);
	return 0;
}

static int panel_set_par(struct fb_info *info)
{
	info->fix.line_length = info->var.xres_virtual * (info->var.bits_per_pixel / 8);
	info->fix.visual = info->var.bits_per_pixel == 8 ? FB_VISUAL_STATIC_PSEUDOCOLOR : FB_VISUAL_TRUECOLOR;
	return 0;
}

static int panel_setcolreg(unsigned int regno, unsigned int red, unsigned int green, unsigned int blue,
			   unsigned int transp, struct fb_info *info)
{
	if (regno >= ARRAY_SIZE(palette))
		return -EINVAL;
	palette[regno] = ((red >> 11) << 11) | ((green >> 10) << 5) | (blue >> 11);
	return 0;
}

static int panel_mmap(struct fb_info *info, struct vm_area_struct *vma)
{
	return remap_vmalloc_range(vma, info->screen_buffer, vma->vm_pgoff);
}

static const struct fb_ops panel_ops = {
	.owner = THIS_MODULE,
	.fb_read = fb_sys_read,
	.fb_write = fb_sys_write,
	.fb_check_var = panel_check_var,
	.fb_set_par = panel_set_par,
	.fb_setcolreg = panel_setcolreg,
	.fb_fillrect = sys_fillrect,
	.fb_copyarea = sys_copyarea,
	.fb_imageblit = sys_imageblit,
	.fb_mmap = panel_mmap,
};

static int __init panel_init(void)
{
	int error;

	if (!xres_virtual)
		xres_virtual = xres;
	if (!yres_virtual)
		yres_virtual = yres;
	if (!smem_len)
		smem_len = xres_virtual * yres_virtual * (bpp / 8);
	panel = framebuffer_alloc(0, NULL);
	if (!panel)
		return -ENOMEM;
	panel->screen_buffer = vmalloc_user(PAGE_ALIGN(smem_len));
	if (!panel->screen_buffer) {
		framebuffer_release(panel);
		return -ENOMEM;
	}
	strscpy(panel->fix.id, "panelfb", sizeof(panel->fix.id));
	panel->fix.type = FB_TYPE_PACKED_PIXELS;
	panel->fix.visual = FB_VISUAL_TRUECOLOR;
	panel->fix.smem_len = smem_len;
	panel->fix.line_length = xres_virtual * (bpp / 8);
	panel->var.xres = xres;
	panel->var.yres = yres;
	panel->var.xres_virtual = xres_virtual;
	panel->var.yres_virtual = yres_virtual;
	panel->var.bits_per_pixel = bpp;
	/* The timings of the emulator's small panel, so that a program that
	 * sends back what it read sends the same record on both. */
	panel->var.height = 90;
	panel->var.width = 120;
	panel->var.pixclock = 40000;
	panel->var.left_margin = 40;
	panel->var.right_margin = 40;
	panel->var.upper_margin = 10;
	panel->var.lower_margin = 10;
	panel->var.hsync_len = 20;
	panel->var.vsync_len = 5;
	panel_colours(&panel->var);
	panel->fbops = &panel_ops;
	panel->pseudo_palette = palette;
	panel->screen_size = smem_len;
	panel->flags = FBINFO_DEFAULT | FBINFO_VIRTFB;
	error = register_framebuffer(panel);
	if (error) {
		vfree(panel->screen_buffer);
		framebuffer_release(panel);
		return error;
	}
	return 0;
}

static void __exit panel_exit(void)
{
	unregister_framebuffer(panel);
	vfree(panel->screen_buffer);
	framebuffer_release(panel);
}

module_init(panel_init);
module_exit(panel_exit);
MODULE_DESCRIPTION("Framebuffer standing in for the panel board's");
MODULE_LICENSE("GPL");
