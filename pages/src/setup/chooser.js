import { Message } from 'view-ui-plus'
import { api } from '../bridge/index.js'
import { fileUrl } from './assistants.js'

// A file of this computer, picked in the native dialog: the native side stores only files picked
// there. Empty when the dialog was cancelled; `picking` (a ref) is set while the dialog is open.
export async function choosePath(picking) {
  picking.value = true
  const reply = await api('chargeChoosePaths')
  picking.value = false
  return reply.status === 200 && reply.data ? String(reply.data.path || '') : ''
}

const PICTURE = /\.(png|jpe?g|bmp|gif)$/i

// The picture of a form (`head_pic` a newly picked file, `headCleared` when the stored one is to
// go), picked in the native dialog; a file that is no picture is refused with a warning.
export async function pickFormPicture(form, picking) {
  const path = await choosePath(picking)
  if (!path)
    return
  if (!PICTURE.test(path)) {
    Message.warning('请选择图片文件')
    return
  }
  form.head_pic = path
  form.headCleared = false
}

// Where a stored picture is read from to be saved elsewhere: its address, or its file in the
// program's folder (the native side copies only files of its picture folder).
export function pictureSource(runPath, stored) {
  if (!stored)
    return ''
  return /^https?:\/\//.test(stored) ? String(stored) : String(runPath || '') + stored
}

// Saves a stored picture where the cashier chooses in the native dialog, named after `title`.
export async function saveStoredPicture(runPath, stored, title, saving) {
  saving.value = true
  const reply = await api('excelDownPictureHanders', { imgurl: pictureSource(runPath, stored), title: title || '' })
  saving.value = false
  if (reply.status === 200)
    Message.success(reply.message || '保存成功')
  else
    Message.error(reply.message || '保存失败')
}

export function clearFormPicture(form) {
  form.head_pic = ''
  form.headCleared = true
}

// What a form's picture shows: a newly picked file, else the stored picture unless it is to go.
export function formPictureUrl(runPath, picked, stored, cleared) {
  if (picked)
    return 'file://' + encodeURI(picked)
  return stored && !cleared ? fileUrl(runPath, stored) : ''
}
